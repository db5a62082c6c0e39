# Qt, the standard library and GoogleTest, parsed once per target instead of once per file:
# the headers take about a third of each file's compile time under the sanitizers. Only
# headers from outside the project, so a change to Vek's own headers rebuilds no more than before.
option(VEK_PRECOMPILE_HEADERS "Precompile the Qt, standard library and GoogleTest headers" ON)

set(VEK_PCH_CORE <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>)
set(VEK_PCH_WIDGETS <QApplication> <QLabel> <QLineEdit> <QPainter> <QPushButton> <QVBoxLayout>
    <QWidget>)
set(VEK_PCH_TESTS <thread> <QJsonArray> <QJsonDocument> <QJsonObject> <gtest/gtest.h>)

# vek_precompile_headers(target [WIDGETS] [TESTS])
function(vek_precompile_headers target)
    if(NOT VEK_PRECOMPILE_HEADERS OR NOT TARGET ${target})
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "WIDGETS;TESTS" "" "")
    set(headers ${VEK_PCH_CORE})
    if(arg_WIDGETS)
        list(APPEND headers ${VEK_PCH_WIDGETS})
    endif()
    if(arg_TESTS)
        list(APPEND headers ${VEK_PCH_TESTS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
