// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker plug-in: actions, modes and permission rules, the field context menu and the properties command.
#include "marrel.h"

#include "formfieldpropertiesdialog.h"

#include "pdfdrawwidget.h"
#include "pdftarnformdesigntool.h"
#include "pdftarnpermissions.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>

#include <cmath>

namespace pdfplugin
{

using Fields = pdf::PDFTarnFormFields;

namespace
{

// Equal up to a relative difference of 1e-12.
bool fuzzyEqual(double a, double b)
{
    // Multiplying the difference avoids a division, so zero needs no special case there. 2.0 and
    // 2.1 give 1e11 against 2 and differ. Against zero the right side is 0, so just an exact zero
    // matches; callers that compare with zero have to shift both values first.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}   // namespace

// The action and tool pointers stay null until setWidget() runs, so methods that can be called
// earlier have to check them.
Marrel::Marrel() = default;

// Creates an action owned by the plug-in and appends it to m_actions. The order of the calls is
// therefore the order in which getActions() hands the actions out.
QAction* Marrel::createFormAction(const QString& objectName, const QString& text, const QString& iconFile, const QString& toolTip)
{
    QAction* action = new QAction(QIcon(QStringLiteral(":/pdfplugins/marrel/%1").arg(iconFile)), text, this);
    action->setObjectName(objectName);
    action->setToolTip(toolTip);
    m_actions.push_back(action);
    return action;
}

// The first call builds the actions, then the tool, then the connections, and at last sets the
// enabled states. The actions have to exist before createTool(), because its signals lead to slots
// that use them.
void Marrel::setWidget(pdf::PDFWidget* widget)
{
    PDFPlugin::setWidget(widget);
    // An existing Edit Fields action shows that the first call is done. Building the actions again
    // would double the entries in m_actions and leave the old ones connected.
    if (m_editFieldsAction)
    {
        // A later window: the actions stay, the tool belongs to the new view.
        createTool();
        updateActions();
        return;
    }

    m_fillFormAction = createFormAction(QStringLiteral("marrel_FillForm"), tr("Fill Form"), QStringLiteral("form-fill.svg"),
                                        tr("Fill in the form: click a field and type, tick the boxes, pick from the lists."));
    m_modeGroup = new QActionGroup(this);
    // With ExclusiveOptional at most one field type is checked, and a second click on it unchecks
    // it. That second click is how the user stops placing fields while editing stays on.
    m_modeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_editFieldsAction = createFormAction(QStringLiteral("marrel_EditFields"), tr("Edit Fields"), QStringLiteral("form-edit.svg"),
                                          tr("Switch the form editing on or off. While it is on, the fields are shown with their names - select a field to "
                                             "move, resize, copy or delete it, or double-click it to change its properties. Switch it off to fill in the form."));
    m_editFieldsAction->setCheckable(true);
    // A null entry separates two groups of actions, so code that walks m_actions or the result of
    // getActions() has to expect null pointers.
    m_actions.push_back(nullptr);

    struct AddAction
    {
        const char* name;
        QString text;
        const char* icon;
        QString tip;
        Fields::Type type;
    };
    const AddAction addActions[] = {
        { "marrel_AddText", tr("Text Field"), "form-text.svg", tr("A box to type one line of text in"), Fields::TextField },
        { "marrel_AddTextBox", tr("Text Box"), "form-textbox.svg", tr("A larger box to type several lines of text in"), Fields::TextBox },
        { "marrel_AddDate", tr("Date"), "form-date.svg", tr("A box for a date"), Fields::Date },
        { "marrel_AddCheckBox", tr("Check Box"), "form-checkbox.svg", tr("A box to tick"), Fields::CheckBox },
        { "marrel_AddRadio", tr("Radio Button"), "form-radio.svg",
          tr("One choice of several - place more buttons with the same group name (a new button joins the group of the selected button)"),
          Fields::RadioButton },
        { "marrel_AddDropdown", tr("Drop-down"), "form-dropdown.svg", tr("A list to pick one item from"), Fields::DropDown },
        { "marrel_AddList", tr("List Box"), "form-list.svg", tr("A list showing its items, to pick one"), Fields::ListBox },
        { "marrel_AddSignature", tr("Signature"), "form-signature.svg",
          tr("A signature line - to sign by hand on a printed form, or digitally in a reader, which supports it"), Fields::Signature },
    };
    for (const AddAction& add : addActions)
    {
        // The tip is put into a shared sentence: "A box for a date" becomes "A box for a date.
        // Click on the page to place it, or drag to give it a size."
        QAction* action = createFormAction(QString::fromLatin1(add.name), add.text, QString::fromLatin1(add.icon),
                                           tr("%1. Click on the page to place it, or drag to give it a size.").arg(add.tip));
        action->setCheckable(true);
        m_modeGroup->addAction(action);
        // This map is the link from a mode action to its field type. onModeActionToggled() looks
        // the action up here, and an action missing from the map would place nothing.
        m_fieldTypes[action] = add.type;
    }

    m_actions.push_back(nullptr);
    m_propertiesAction = createFormAction(QStringLiteral("marrel_Properties"), tr("Properties"), QStringLiteral("form-properties.svg"),
                                          tr("Change the name, the value, the items and the look of the selected field (or double-click the field)"));
    m_duplicateAction = createFormAction(QStringLiteral("marrel_Duplicate"), tr("Duplicate"), QStringLiteral("form-duplicate.svg"),
                                         tr("Make a copy of the selected field (Ctrl+D, or Ctrl+C and Ctrl+V - the copy is put where the mouse is)"));
    m_copyToAllPagesAction = createFormAction(QStringLiteral("marrel_CopyToAllPages"), tr("Copy to All Pages"), QStringLiteral("form-copy-pages.svg"),
                                              tr("Put a copy of the selected field to the same place on every other page (for example, initials on every page)"));
    m_deleteAction = createFormAction(QStringLiteral("marrel_Delete"), tr("Delete Field"), QStringLiteral("form-delete.svg"),
                                      tr("Delete the selected field (Delete key)"));
    m_actions.push_back(nullptr);
    m_detectFieldsAction = createFormAction(QStringLiteral("marrel_DetectFields"), tr("Detect Fields"), QStringLiteral("form-detect.svg"),
                                            tr("Make a fillable form automatically: fields are placed on the blanks of the document (lines like \"Name: ______\", "
                                               "empty boxes). Check the result - delete what is not wanted."));
    m_tabOrderAction = createFormAction(QStringLiteral("marrel_TabOrder"), tr("Tab Order"), QStringLiteral("form-taborder.svg"),
                                        tr("Order the fields of every page by rows (top to bottom, left to right), so the Tab key goes through them in the "
                                           "reading order"));
    m_actions.push_back(nullptr);
    m_flattenAction = createFormAction(QStringLiteral("marrel_Flatten"), tr("Flatten..."), QStringLiteral("form-flatten.svg"),
                                       tr("Flatten form fields and comments: draw them into the page, so the page looks the same, but nothing can be filled "
                                          "in or changed any more"));
    m_flattenAction->setIconText(tr("Flatten"));

    createTool();

    // The signal passes just the action, so the new state is read from it. The code listens to
    // triggered rather than toggled: setChecked() calls made by the plug-in emit no triggered
    // signal and so do not come back into onModeActionToggled().
    connect(m_modeGroup, &QActionGroup::triggered, this, [this](QAction* action) { onModeActionToggled(action, action->isChecked()); });
    connect(m_editFieldsAction, &QAction::triggered, this, [this](bool checked) { onModeActionToggled(m_editFieldsAction, checked); });
    connect(m_fillFormAction, &QAction::triggered, this, &Marrel::onFillForm);
    connect(m_propertiesAction, &QAction::triggered, this, &Marrel::onProperties);
    // The tool is looked up when the action is triggered, not when it is connected. These
    // connections therefore keep working after createTool() has replaced the tool for another
    // view, and do nothing while there is none.
    connect(m_duplicateAction, &QAction::triggered, this, [this]() {
        if (m_tool)
            m_tool->duplicateSelected();
    });
    connect(m_copyToAllPagesAction, &QAction::triggered, this, [this]() {
        if (m_tool)
            m_tool->copySelectedToAllPages();
    });
    connect(m_deleteAction, &QAction::triggered, this, [this]() {
        if (m_tool)
            m_tool->deleteSelected();
    });
    connect(m_detectFieldsAction, &QAction::triggered, this, &Marrel::onDetectFields);
    connect(m_tabOrderAction, &QAction::triggered, this, &Marrel::onTabOrder);
    connect(m_flattenAction, &QAction::triggered, this, &Marrel::onFlatten);

    updateActions();
}

// Replaces the design tool with one for the current widget. The old tool is cut off and forgotten
// before the new one is made, and without a widget m_tool simply stays null, which the users of
// the pointer check for.
void Marrel::createTool()
{
    if (m_tool)
    {
        // Disconnecting first keeps late signals of the old tool, its destroyed signal included,
        // from reaching the plug-in. deleteLater() puts the deletion off to the event loop, in
        // case the tool is still running code further up the call stack.
        m_tool->disconnect(this);
        m_tool->deleteLater();
        m_tool = nullptr;
        // The new view starts with editing off.
        onToolActivityChanged(false);
    }
    if (!m_widget)
    {
        return;
    }
    pdf::PDFToolManager* toolManager = m_widget->getToolManager();
    m_tool = new pdf::PDFTarnFormDesignTool(m_widget->getDrawWidgetProxy(), toolManager, this);
    if (toolManager)
    {
        toolManager->addTool(m_tool);
    }
    connect(m_tool, &pdf::PDFWidgetTool::toolActivityChanged, this, &Marrel::onToolActivityChanged);
    connect(m_tool, &pdf::PDFTarnFormDesignTool::selectionChanged, this, &Marrel::updateActions);
    connect(m_tool, &pdf::PDFTarnFormDesignTool::propertiesRequested, this, &Marrel::onProperties);
    connect(m_tool, &pdf::PDFTarnFormDesignTool::contextMenuRequested, this, &Marrel::onContextMenu);
    connect(m_tool, &QObject::destroyed, this, [this](QObject* object) {
        // The tool can also be deleted from outside, for example with its parent. The comparison
        // makes sure that the end of one tool does not clear the pointer to a newer one.
        if (object == m_tool)
            m_tool = nullptr;
    });
}

void Marrel::setDocument(const pdf::PDFModifiedDocument& document)
{
    // The base class goes first, because updateActions() asks getDocument() for the document whose
    // permissions it checks.
    PDFPlugin::setDocument(document);
    updateActions();
}

std::vector<QAction*> Marrel::getActions() const
{
    return m_actions;
}

QString Marrel::getPluginMenuName() const
{
    return tr("For&ms");
}

// Computes the enabled states afresh from the document's permissions and the tool's selection. It
// is called after changes of document, tool activity, selection or mode, so it keeps no state of
// its own and can be called at any time.
void Marrel::updateActions()
{
    // setDocument() may come before setWidget(); there are no actions and no mode group to update
    // then.
    if (!m_editFieldsAction)
    {
        return;
    }
    const pdf::PDFDocument* document = getDocument();
    bool mayDesign = false;
    bool mayFill = false;
    bool fieldSelected = false;
    QString reason;
    if (document)
    {
        // Object numbers of PDF objects start at 1, so a reference with number 0 points to no
        // field even when the tool calls its selection valid.
        fieldSelected = m_tool && m_tool->isActive() && m_tool->isSelectionValid() && m_tool->getSelectedField().objectNumber > 0;
        mayDesign = pdf::PDFTarnPermissions::canDesignForms(document);
        mayFill = pdf::PDFTarnPermissions::canFillForms(document);
        reason = pdf::PDFTarnPermissions::getRestrictionReason(document);
    }
    for (QAction* action : m_modeGroup->actions())
    {
        action->setEnabled(mayDesign);
        // The restriction reason is shown just when a document is open and forbids the change.
        // Without a document the action is disabled too, but there is no reason to give.
        action->setStatusTip(mayDesign || !document ? QString() : reason);
    }
    m_editFieldsAction->setEnabled(mayDesign);
    m_fillFormAction->setEnabled(mayFill);
    m_propertiesAction->setEnabled(fieldSelected);
    m_duplicateAction->setEnabled(fieldSelected);
    m_deleteAction->setEnabled(fieldSelected);
    // fieldSelected can be true only with a document, so the test before && also guards the
    // document pointer. With a single page there is no other page to copy to.
    m_copyToAllPagesAction->setEnabled(fieldSelected && document->getCatalog()->getPageCount() > 1);
    m_detectFieldsAction->setEnabled(mayDesign);
    m_tabOrderAction->setEnabled(mayDesign);
    // Flattening draws into the page content and takes fields and comments away as annotations, so
    // both permissions are needed. A document that allows comments but no content changes keeps
    // the action disabled.
    const bool mayFlatten = document && pdf::PDFTarnPermissions::canModifyContent(document) && pdf::PDFTarnPermissions::canAnnotate(document);
    m_flattenAction->setEnabled(mayFlatten);
    m_flattenAction->setStatusTip(document && !mayFlatten ? reason : QString());
}

// Turns a click on Edit Fields or on a field type into the state of the tool. Edit Fields switches
// the tool itself, a field type also sets what the next click on the page places. Unchecking a
// type leaves the tool on for selecting and moving.
void Marrel::onModeActionToggled(QAction* action, bool checked)
{
    pdf::PDFToolManager* toolManager = m_tool ? m_tool->getToolManager() : nullptr;
    // An active tool is left alone, so changing from one field type to another does not restart
    // it. The manager does the switching where there is one; the tool is switched directly only
    // without it.
    auto activate = [&]() {
        if (m_tool && !m_tool->isActive())
        {
            if (toolManager)
                toolManager->setActiveTool(m_tool);
            else
                m_tool->setActive(true);
        }
    };
    if (action == m_editFieldsAction)
    {
        if (checked)
        {
            activate();
            // Editing starts without a type to place, so that the first click on the page selects
            // a field instead of adding one.
            if (m_tool)
                m_tool->setPlacedType(std::nullopt);
        }
        else if (m_tool && m_tool->isActive())
        {
            if (toolManager)
                toolManager->setActiveTool(nullptr);
            else
                m_tool->setActive(false);
        }
    }
    else if (checked)
    {
        activate();
        // Choosing a field type implies editing, so the Edit Fields action is shown as checked as
        // well. setChecked() emits no triggered signal, and this method is not entered again.
        m_editFieldsAction->setChecked(true);
        const auto it = m_fieldTypes.find(action);
        if (m_tool)
            m_tool->setPlacedType(it != m_fieldTypes.end() ? std::optional<Fields::Type>(Fields::Type(it->second)) : std::nullopt);
    }
    else if (m_tool)
    {
        m_tool->setPlacedType(std::nullopt);
    }
    updateActions();
}

// Brings the actions in line when the tool goes off, whatever switched it off: the user, another
// command or a change of view. Activation needs no such step, since onModeActionToggled() sets the
// checks for the modes itself.
void Marrel::onToolActivityChanged(bool active)
{
    if (!active)
    {
        if (QAction* checked = m_modeGroup->checkedAction())
        {
            checked->setChecked(false);
        }
        m_editFieldsAction->setChecked(false);
    }
    updateActions();
}

// Returns nothing both when no usable field is selected and when the field cannot be read.
// onProperties() makes these checks itself, because it stays silent in the first case and shows a
// message in the second.
std::optional<Fields::Settings> Marrel::readSelectedField() const
{
    if (!m_tool || !m_tool->isSelectionValid() || !getDocument() || m_tool->getSelectedField().objectNumber <= 0)
    {
        return std::nullopt;
    }
    return Fields::readField(&getDocument()->getStorage(), m_tool->getSelectedField());
}

// The record is read at the moment of the change, not when a menu was opened, so settings other
// than the ones changed keep their present values.
void Marrel::changeSelectedField(const std::function<void(Fields::Settings&)>& change)
{
    std::optional<Fields::Settings> settings = readSelectedField();
    if (!settings)
    {
        return;
    }
    change(*settings);
    const pdf::PDFObjectReference field = m_tool->getSelectedField();
    const Fields::Settings changed = *settings;
    // The function holds its own copies of the reference and the record and does not depend on the
    // variables of this method.
    m_tool->modify([field, changed](pdf::PDFDocumentBuilder* builder) { Fields::updateField(builder, field, changed); });
}

// Builds the menu from the selected field's record, runs it at the given global position and drops
// it afterwards. The plug-in's own actions are just shown in it and survive, while the entries and
// groups made here are deleted with the menu. If the record cannot be read, the shared commands
// are still offered.
void Marrel::onContextMenu(QPoint position)
{
    const std::optional<Fields::Settings> record = readSelectedField();
    QMenu menu(m_widget);
    menu.setObjectName(QStringLiteral("formFieldContextMenu"));
    menu.addAction(m_propertiesAction);
    menu.addSeparator();

    // Each entry carries its change; it runs on the field selected when it is chosen.
    auto addEntry = [this](QMenu* target, const QString& text, bool checkable, bool checked, std::function<void(Fields::Settings&, bool)> change,
                           QActionGroup* group = nullptr) {
        QAction* action = target->addAction(text);
        action->setCheckable(checkable);
        action->setChecked(checked);
        if (group)
        {
            group->addAction(action);
        }
        // The change is copied into the connection because it runs after addEntry() has returned.
        // The state is the check after the click: on/off entries use it, while entries of a group
        // ignore it and write their own fixed value.
        connect(action, &QAction::triggered, this, [this, change](bool state) { changeSelectedField([&](Fields::Settings& s) { change(s, state); }); });
        return action;
    };
    auto colorEntry = [this](QMenu* target, const QString& text, const QString& title, QColor initial, QColor Fields::Settings::*member) {
        QAction* action = target->addAction(text);
        connect(action, &QAction::triggered, this, [this, title, initial, member]() {
            const QColor color = QColorDialog::getColor(initial, m_widget, title);
            // A cancelled colour dialog returns an invalid colour. Without this test, cancelling
            // would write that colour and so remove the border or the background.
            if (color.isValid())
            {
                changeSelectedField([&](Fields::Settings& s) { s.*member = color; });
            }
        });
    };

    if (record)
    {
        const Fields::Settings s = *record;
        const int t = s.type;
        QMenu* border = menu.addMenu(tr("Border"));
        border->setObjectName(QStringLiteral("formFieldBorderMenu"));
        QActionGroup* widths = new QActionGroup(border);
        const std::pair<QString, double> widthTable[] = { { tr("None"), 0.0 }, { tr("Thin (1 pt)"), 1.0 }, { tr("Medium (2 pt)"), 2.0 }, { tr("Thick (3 pt)"), 3.0 } };
        for (const auto& [label, width] : widthTable)
        {
            // An invalid colour means no border, so None is checked then, whatever the width says.
            // With a valid colour, width 2.0 checks Medium, and a width outside the table, such as
            // 1.5, checks no entry.
            const bool checked = !s.borderColor.isValid() ? width == 0.0 : (width != 0.0 && fuzzyEqual(width, s.borderWidth));
            addEntry(border, label, true, checked,
                     [width](Fields::Settings& f, bool) {
                         // Removing the border clears just its colour and leaves the width in the
                         // record.
                         if (width == 0.0)
                         {
                             f.borderColor = QColor();
                             return;
                         }
                         // A width alone would show nothing on a field without a border colour, so
                         // such a field gets a black border. An existing colour is kept.
                         if (!f.borderColor.isValid())
                         {
                             f.borderColor = QColor(Qt::black);
                         }
                         f.borderWidth = width;
                     },
                     widths);
        }
        border->addSeparator();
        QActionGroup* styles = new QActionGroup(border);
        const std::pair<QString, int> styleTable[] = { { tr("Solid"), 0 }, { tr("Dashed"), 1 }, { tr("Underline Only"), 2 } };
        for (const auto& [label, style] : styleTable)
        {
            QAction* action = addEntry(border, label, true, s.borderStyle == style, [style](Fields::Settings& f, bool) { f.borderStyle = style; }, styles);
            // A style has no effect without a border, so the styles can be picked only while there
            // is a border colour.
            action->setEnabled(s.borderColor.isValid());
        }
        border->addSeparator();
        colorEntry(border, tr("Border Color..."), tr("Border Color"), s.borderColor.isValid() ? s.borderColor : QColor(Qt::black), &Fields::Settings::borderColor);

        QMenu* background = menu.addMenu(tr("Background"));
        // This entry stands in no group and ignores the new check state: clicking it clears the
        // background even if it was already checked.
        addEntry(background, tr("None"), true, !s.backgroundColor.isValid(), [](Fields::Settings& f, bool) { f.backgroundColor = QColor(); });
        colorEntry(background, tr("Fill Color..."), tr("Background Color"), s.backgroundColor.isValid() ? s.backgroundColor : QColor(Qt::white),
                   &Fields::Settings::backgroundColor);

        if (t == Fields::TextField || t == Fields::TextBox || t == Fields::Date || t == Fields::DropDown || t == Fields::ListBox)
        {
            QMenu* fonts = menu.addMenu(tr("Font"));
            fonts->setObjectName(QStringLiteral("formFieldFontMenu"));
            QActionGroup* fontGroup = new QActionGroup(fonts);
            for (const Fields::Font& font : Fields::getFonts())
            {
                // The key is copied so that the entry's function owns it and does not refer to the
                // loop variable.
                const QByteArray key = font.key;
                addEntry(fonts, font.displayName, true, key == s.fontName, [key](Fields::Settings& f, bool) { f.fontName = key; }, fontGroup);
            }
            QMenu* sizes = menu.addMenu(tr("Font Size"));
            sizes->setObjectName(QStringLiteral("formFieldFontSizeMenu"));
            QActionGroup* sizeGroup = new QActionGroup(sizes);
            for (double size : { 0.0, 8.0, 9.0, 10.0, 11.0, 12.0, 14.0, 16.0, 18.0, 24.0 })
            {
                const QString label = size == 0.0 ? tr("Auto (fits the field)") : tr("%1 pt").arg(size);
                // Size 0 means automatic, and fuzzyEqual() has no tolerance at zero. Adding 1 to
                // both sides helps: a size of 1e-15 would fail against 0, but 1 + 1e-15 against 1
                // passes. For 12 pt the comparison is 13 with 13, and a size such as 13 pt checks
                // no entry.
                addEntry(sizes, label, true, fuzzyEqual(s.fontSize + 1, size + 1), [size](Fields::Settings& f, bool) { f.fontSize = size; }, sizeGroup);
            }
            QMenu* alignment = menu.addMenu(tr("Alignment"));
            QActionGroup* alignmentGroup = new QActionGroup(alignment);
            const std::pair<QString, int> alignmentTable[] = { { tr("Left"), 0 }, { tr("Center"), 1 }, { tr("Right"), 2 } };
            for (const auto& [label, value] : alignmentTable)
            {
                addEntry(alignment, label, true, s.alignment == value, [value](Fields::Settings& f, bool) { f.alignment = value; }, alignmentGroup);
            }
        }
        if (t != Fields::Signature)
        {
            colorEntry(&menu, t == Fields::CheckBox || t == Fields::RadioButton ? tr("Check Color...") : tr("Text Color..."), tr("Text Color"),
                       s.textColor.isValid() ? s.textColor : QColor(Qt::black), &Fields::Settings::textColor);
        }
        if (t == Fields::TextField || t == Fields::TextBox)
        {
            menu.addSeparator();
            // Multi-line is no flag but the field's type, so the entry swaps TextField and
            // TextBox. Comb is switched off on the way to a text box, since PDF allows it for
            // single-line text only. On the way back line breaks become spaces: "Anna\nBerg" turns
            // into "Anna Berg".
            QAction* multiline = addEntry(&menu, tr("Multi-line (Wrap Words)"), true, t == Fields::TextBox, [](Fields::Settings& f, bool on) {
                if (on)
                {
                    f.type = Fields::TextBox;
                    f.comb = false;
                }
                else
                {
                    f.type = Fields::TextField;
                    f.value.replace(QLatin1Char('\n'), QLatin1Char(' '));
                }
            });
            multiline->setObjectName(QStringLiteral("formFieldMultilineAction"));
            multiline->setToolTip(tr("A paragraph box: the words wrap to the next line"));
        }
        if (t == Fields::TextField || t == Fields::TextBox || t == Fields::Date)
        {
            // The record stores the opposite of what the menu shows, so the value is negated both
            // when the check is set and when it is written. Unchecking gives on = false and
            // doNotScroll = true.
            addEntry(&menu, tr("Scroll Long Text"), true, !s.doNotScroll, [](Fields::Settings& f, bool on) { f.doNotScroll = !on; });
            addEntry(&menu, tr("Check Spelling"), true, !s.doNotSpellCheck, [](Fields::Settings& f, bool on) { f.doNotSpellCheck = !on; });
            menu.addSeparator();
        }
        // The range relies on the order of the enum: a type added between CheckBox and ListBox
        // would get this separator too.
        if (t >= Fields::CheckBox && t <= Fields::ListBox)
        {
            menu.addSeparator();
        }
        if (t != Fields::Signature)
        {
            addEntry(&menu, tr("Required"), true, s.required, [](Fields::Settings& f, bool on) { f.required = on; });
        }
        else
        {
            menu.addSeparator();
        }
        addEntry(&menu, tr("Read Only"), true, s.readOnly, [](Fields::Settings& f, bool on) { f.readOnly = on; });
        menu.addSeparator();
    }
    menu.addAction(m_duplicateAction);
    menu.addAction(m_copyToAllPagesAction);
    menu.addSeparator();
    menu.addAction(m_deleteAction);
    // exec() blocks until the menu closes, and the chosen entry runs its change meanwhile. The
    // menu can therefore live on the stack.
    menu.exec(position);
}

// Shows the dialog for the selected field and writes the accepted record back as one change.
// Cancelling at any round leaves the document as it was. Both the context menu and the tool's
// propertiesRequested signal lead here.
void Marrel::onProperties()
{
    if (!m_tool || !m_tool->isSelectionValid() || !getDocument() || m_tool->getSelectedField().objectNumber <= 0)
    {
        return;
    }
    const std::optional<Fields::Settings> settings = Fields::readField(&getDocument()->getStorage(), m_tool->getSelectedField());
    if (!settings)
    {
        QMessageBox::information(m_widget, tr("Properties"), tr("The properties of this kind of field cannot be changed here."));
        return;
    }
    const QStringList names = Fields::getFieldNames(&getDocument()->getStorage());
    // A radio button may take the name of another group (it joins it), but
    // not that of a field of another kind: one name is one field.
    QStringList otherKinds;
    // The list of forbidden names is built for radio buttons only; for other types it stays empty
    // and the test after the dialog is skipped. With the names Name, Colour and Size, where the
    // last two are radio groups, just Name ends up in otherKinds.
    if (settings->type == Fields::RadioButton)
    {
        QStringList groups;
        for (const pdf::PDFPage& page : getDocument()->getCatalog()->getPages())
        {
            for (pdf::PDFObjectReference widget : Fields::getWidgets(&getDocument()->getStorage(), page.getPageReference()))
            {
                const std::optional<Fields::Settings> other = Fields::readField(&getDocument()->getStorage(), widget);
                // A widget that cannot be read is passed over here, so its name counts as one of
                // another kind and cannot be taken.
                if (other && other->type == Fields::RadioButton)
                {
                    groups << other->name;
                }
            }
        }
        for (const QString& name : names)
        {
            if (!groups.contains(name))
            {
                otherKinds << name;
            }
        }
    }
    // This copy carries the user's input from one round to the next, while settings keeps the
    // original record for comparing the names.
    Fields::Settings shown = *settings;
    for (;;)
    {
        FormFieldPropertiesDialog dialog(shown, names, m_widget);
        if (dialog.exec() != QDialog::Accepted)
        {
            return;
        }
        const Fields::Settings changed = dialog.getSettings();
        // Keeping the old name passes, also with different capitals. Otherwise a button of the
        // group Colour may become Size, another group, but "name" is refused when a text field is
        // called Name, because capitals do not count.
        if (changed.type == Fields::RadioButton && changed.name.compare(settings->name, Qt::CaseInsensitive) != 0 &&
            otherKinds.contains(changed.name, Qt::CaseInsensitive))
        {
            QMessageBox::warning(m_widget, tr("Field Name"), tr("Another field is already named '%1'. Choose another name.").arg(changed.name));
            shown = changed;
            continue;
        }
        const pdf::PDFObjectReference field = m_tool->getSelectedField();
        m_tool->modify([field, changed](pdf::PDFDocumentBuilder* builder) { Fields::updateField(builder, field, changed); });
        return;
    }
}

// Without a main window, or with one that is no QMainWindow, the message is dropped silently. It
// must therefore carry hints and results, not questions. The timeout is in milliseconds.
void Marrel::showStatusMessage(const QString& text, int timeout) const
{
    QMainWindow* window = m_dataExchangeInterface ? qobject_cast<QMainWindow*>(m_dataExchangeInterface->getMainWindow()) : nullptr;
    if (window)
    {
        window->statusBar()->showMessage(text, timeout);
    }
}

}   // namespace pdfplugin
