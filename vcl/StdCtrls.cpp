/*
 * Adapts Qt's labels, buttons, combo boxes and radio buttons to caption, item and click
 * properties. Clicks run their handler inside runGuarded(), and a button may then pass a modal
 * result to the TForm it sits in. The radio group holds its own buttons and keeps the chosen
 * index, the Tab stop and the layout in step whenever items, selection, columns or size change.
 */
#include "StdCtrls.h"

#include "Dialogs.h"
#include "Forms.h"

#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>

// Captions come from the language table: always plain text, never markup.
TLabel::TLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const QString &caption) {
    setText(caption);
    if (AutoSize)
        resize(sizeHint());
}

void TLabel::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    // Releasing the button outside the label does not count as a click, so the user can drag away
    // to cancel.
    if (OnClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        runGuarded([this] { OnClick(this); });
}

TButton::TButton(QWidget *parent) : QPushButton(parent) {
    // Leaves the choice of the button for Return to TForm::keyPressEvent().
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            runGuarded([this] { OnClick(this); });
        // Read after OnClick has run, so a value changed by the handler counts; 0 leaves the form
        // as it is.
        if (ModalResult != 0)
            if (auto *form = qobject_cast<TForm *>(window()))
                form->SetModalResult(ModalResult);
    });
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent) {}

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent) {}

QStringList TComboBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TComboBox::SetItems(const QStringList &items) {
    clear();
    addItems(items);
    // Qt selects the first entry when items are added to an empty box; this returns it to no
    // selection.
    setCurrentIndex(-1);
}

void TComboBox::SetItemsText(const QString &text) {
    // "\r\n" comes first so that it counts as one break. "A\r\nB\r\n" splits into "A", "B" and "",
    // and the empty end is dropped; blank lines in between stay as items, and an empty text gives
    // none.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetItems(lines);
}

void TComboBox::SetItemIndex(int index) {
    // An index outside the list clears the selection.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

TCheckBox::TCheckBox(QWidget *parent) : QCheckBox(parent) {}

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent) {}

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent) {}

void TRadioGroup::SetItems(const QStringList &items) {
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        connect(button, &QRadioButton::toggled, this, [this, i](bool on) {
            // One choice toggles two buttons, the new one on and the old one off. Only the one
            // turned on may write the index.
            if (on)
                m_itemIndex = i;
            updateTabStop();
        });
        m_buttons.append(button);
        // Buttons added to a group that is already visible stay hidden until shown.
        button->show();
    }
    m_itemIndex = -1;
    updateTabStop();
    arrange();
}

QStringList TRadioGroup::Items() const {
    QStringList items;
    for (const QRadioButton *b : m_buttons)
        items << b->text();
    return items;
}

void TRadioGroup::SetColumns(int columns) {
    // At least 1, because arrange() divides by it.
    m_columns = qMax(1, columns);
    arrange();
}

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons.at(index)->setChecked(true);
        m_itemIndex = index;
        updateTabStop();
        return;
    }
    // No button checked: let the exclusive group be unchecked for a moment.
    for (QRadioButton *b : m_buttons) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    // Unchecking does not touch the index in the toggled handler, so it is reset here.
    m_itemIndex = -1;
    updateTabStop();
}

void TRadioGroup::resizeEvent(QResizeEvent *event) {
    QGroupBox::resizeEvent(event);
    arrange();
}

// The group is one stop of the Tab order, its checked button (the first when none is): Tab
// from the control before it lands on the selected channel, and the arrow keys move within.
void TRadioGroup::updateTabStop() {
    const int stop = m_itemIndex >= 0 ? m_itemIndex : 0;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Rows share the height below the caption evenly; columns share the width.
void TRadioGroup::arrange() {
    // Without buttons the row count would be 0, and the height is divided by it.
    if (m_buttons.isEmpty())
        return;
    // Rounds up: 5 buttons in 2 columns need (5 + 2 - 1) / 2 = 3 rows.
    const int rows = int((m_buttons.size() + m_columns - 1) / m_columns);
    const int topMargin = fontMetrics().height() * 5 / 4;
    const int itemHeight = (height() - topMargin - 2) / rows;
    const int columnWidth = (width() - 10) / m_columns;
    for (int i = 0; i < m_buttons.size(); ++i) {
        // Fills each column downwards before the next: with 3 rows, button 3 starts column 1 at
        // row 0.
        const int column = i / rows;
        const int row = i % rows;
        const int buttonHeight = m_buttons.at(i)->sizeHint().height();
        // With a width of 100 and 2 columns, a column is 45 wide, so buttons start at x 8 and 53
        // and are 40 wide, the upper limit. Each is centred vertically in its row.
        m_buttons.at(i)->setGeometry(8 + column * columnWidth,
                                     topMargin + row * itemHeight + (itemHeight - buttonHeight) / 2,
                                     qMin(columnWidth - 4, 40), buttonHeight);
    }
}
