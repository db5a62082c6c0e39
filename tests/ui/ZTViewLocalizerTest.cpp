/*
 * Loads a fixture catalog and checks that one pass over a form puts the German text into its
 * window title, labels, buttons, placeholders, group titles, combo items, tool tips and actions.
 * The order counts: the locale and the catalog directory are set before the pass, and the widgets
 * already hold their source texts when it runs. Texts without a finished translation and what was
 * typed into a field must come out unchanged.
 */
#include "ui/ZTViewLocalizer.h"

#include "ztcore/ZTLocalizationCenter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace ZTViewLocalizerTestFile {

namespace {

const QString kKey = QStringLiteral("Posted successfully");
const QString kGerman = QStringLiteral("Erfolgreich gebucht");

} // namespace

TEST(ZTViewLocalizer, TranslatesEveryTextOfALoadedForm)
{
    // The German catalog of the test fixtures, compiled beside the test programs.
    const QString catalogs =
        QApplication::applicationDirPath() + QStringLiteral("/fixtures/translations");
    // The catalogs may be absent, so the test skips instead of failing on texts that no catalog
    // could translate.
    if (!QFileInfo::exists(catalogs + QStringLiteral("/vek_de.qm")))
        GTEST_SKIP() << "the fixture catalogs are built with the ztcore tests";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZTLocalizationCenter::shared().addTranslationsDirectory(catalogs);

    QWidget form;
    form.setWindowTitle(kKey);
    auto *layout = new QVBoxLayout(&form);
    auto *label = new QLabel(kKey);
    auto *button = new QPushButton(kKey);
    auto *field = new QLineEdit;
    field->setPlaceholderText(kKey);
    // The same text as the placeholder, so only the place it stands in can tell the two apart.
    field->setText(kKey);
    auto *box = new QGroupBox(kKey);
    auto *combo = new QComboBox;
    // One item for each outcome: translated, known but unfinished, and unknown. The last two keep
    // their source text.
    combo->addItems({kKey, QStringLiteral("Username"), QStringLiteral("No such key")});
    auto *untranslated = new QLabel(QStringLiteral("Username"));
    untranslated->setToolTip(kKey);
    auto *action = new QAction(kKey, &form);
    form.addAction(action);
    for (QWidget *widget : {static_cast<QWidget *>(label), static_cast<QWidget *>(button),
             static_cast<QWidget *>(field), static_cast<QWidget *>(box),
             static_cast<QWidget *>(combo), static_cast<QWidget *>(untranslated)})
        layout->addWidget(widget);

    ZTViewLocalizer::localizeView(&form);

    EXPECT_EQ(form.windowTitle(), kGerman);
    EXPECT_EQ(label->text(), kGerman);
    EXPECT_EQ(button->text(), kGerman);
    EXPECT_EQ(field->placeholderText(), kGerman);
    EXPECT_EQ(field->text(), kKey) << "what the user typed is not a text of the form";
    EXPECT_EQ(box->title(), kGerman);
    EXPECT_EQ(combo->itemText(0), kGerman);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Username")) << "an unfinished translation";
    EXPECT_EQ(combo->itemText(2), QStringLiteral("No such key"));
    EXPECT_EQ(untranslated->text(), QStringLiteral("Username"));
    EXPECT_EQ(untranslated->toolTip(), kGerman);
    EXPECT_EQ(action->text(), kGerman);
}

} // namespace ZTViewLocalizerTestFile
} // namespace
