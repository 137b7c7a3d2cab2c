// SPDX-License-Identifier: AGPL-3.0-or-later
// The frame of the page-mark dialogs (controls beside a live preview, OK only while the mark can be written) and their small controls.
#pragma once

#include "pagemarks.h"

#include "pdfglobal.h"

#include <QtGui/QColor>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace pdf
{
class PDFDocument;
class PDFDocumentBuilder;
}   // namespace pdf

namespace pdfplugin
{

// A button that shows a colour (a swatch and its name) and lets the user pick another.
class PageMarksColorButton : public QPushButton
{
    Q_OBJECT

public:
    PageMarksColorButton(QColor color, QWidget* parent);

    void setColor(QColor color);
    QColor color() const { return m_color; }

signals:
    void colorChanged();

private:
    QColor m_color;
};

class PageMarksDialogBase : public QDialog
{
    Q_OBJECT

public:
    PageMarksDialogBase(const pdf::PDFDocument* document, const QString& title, QWidget* parent);
    ~PageMarksDialogBase() override;

    // Checks the mark once more with the current values; the dialog closes only when it can be written.
    void accept() override;

    // Writes the mark into the builder (made on the dialog's document); with a
    // page, only into that page (the preview).
    virtual bool write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const = 0;
    // The pages the mark goes on; the preview shows the first of them.
    virtual QString getPageRange() const = 0;

    // The font of a list made by createFontCombo.
    static PageMarks::Font getFont(const QComboBox* comboBox);

    // Restarts the preview's wait; the preview follows 200 ms after the last change.
    void schedulePreview();
    // Checks the mark and shows the preview now.
    void updatePreview();

protected:
    const pdf::PDFDocument* getDocument() const { return m_document; }
    // The dialog's own controls go here, from the top.
    QVBoxLayout* getSettingsLayout() const { return m_settingsLayout; }

    QComboBox* createFontCombo(PageMarks::Font font);
    // A change of the widget shows a new preview.
    void watch(QWidget* widget);

private:
    void showPreview(const pdf::PDFDocument* previewDocument, pdf::PDFInteger pageIndex);

    const pdf::PDFDocument* m_document = nullptr;
    QVBoxLayout* m_settingsLayout = nullptr;
    QLabel* m_previewLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QTimer* m_previewTimer = nullptr;
};

// A field of points; negative values are allowed.
QDoubleSpinBox* createPointSpin(QWidget* parent, double value, double maximum);
// A greyed explanation under a control.
QLabel* createHintLabel(const QString& text, QWidget* parent);

}   // namespace pdfplugin
