// SPDX-License-Identifier: AGPL-3.0-or-later
// The frame of the page-mark dialogs (controls beside a live preview, OK only while the mark can be written) and their small controls.
#pragma once

#include "pagemarks.h"

#include "pdfglobal.h"

#include <QtCore/QVariant>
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

    // Checks the mark once more with the current values; the dialog closes
    // only when it can be written, and then keeps the values for the next time.
    void accept() override;

    // Puts every control back to the value it has when the dialog is made.
    void resetToDefaults();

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

    // The controls in and under the widget belong to the document at hand
    // (its pages): they are not kept for the next time.
    static void keepOutOfStore(QWidget* widget);
    // Called last by each dialog's constructor: takes the controls' values as
    // the defaults and sets the values last accepted in a dialog of this
    // kind, which the settings store keeps under the kind's name.
    void restoreStoredValues(const QString& kind);

private:
    void showPreview(const pdf::PDFDocument* previewDocument, pdf::PDFInteger pageIndex);

    // The controls whose values are kept, in the order they were made.
    QList<QWidget*> getStoredControls() const;
    // The kinds of the controls, one letter each: stored values are used
    // only while the dialog has the same controls.
    QString getControlsSignature() const;
    QVariantList getValues() const;
    void setValues(const QVariantList& values);
    void storeValues() const;

    const pdf::PDFDocument* m_document = nullptr;
    QVBoxLayout* m_settingsLayout = nullptr;
    QLabel* m_previewLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QTimer* m_previewTimer = nullptr;
    QString m_kind;
    QVariantList m_defaults;
};

// A field of points; negative values are allowed.
QDoubleSpinBox* createPointSpin(QWidget* parent, double value, double maximum);
// A greyed explanation under a control.
QLabel* createHintLabel(const QString& text, QWidget* parent);

}   // namespace pdfplugin
