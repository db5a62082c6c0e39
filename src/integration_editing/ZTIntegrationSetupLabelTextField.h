#pragma once

#include <QLabel>

// The caption beside a setup form's field: dark bold text, always one line
// (21 pixels) high whatever the form lays out; its width is the form's.
class ZTIntegrationSetupLabelTextField : public QLabel {
    Q_OBJECT

public:
    explicit ZTIntegrationSetupLabelTextField(QWidget *parent = nullptr);

    static constexpr int labelHeight = 21;

    // The words as a field's caption: every caption of every form ends in one
    // colon, whether the words come with one ("Password:") or not ("Email").
    static QString caption(const QString &words);
};
