// Standard controls: labels, buttons, edits, combo boxes, check boxes, group boxes, radio groups.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

class QRadioButton;

// Shared by every control: place in the parent's client area, enabled state, a free Tag.
#define VCL_CONTROL_PROPERTIES                                                                     \
    void SetBounds(int left, int top, int width, int height) {                                     \
        setGeometry(left, top, width, height);                                                     \
    }                                                                                              \
    bool Enabled() const {                                                                         \
        return isEnabled();                                                                        \
    }                                                                                              \
    void SetEnabled(bool enabled) {                                                                \
        setEnabled(enabled);                                                                       \
    }                                                                                              \
    int Tag = 0;

class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    // A label that sizes itself keeps its left and top and takes its text's width.
    bool AutoSize = true;
    std::function<void(QObject *)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
    // A button with a modal result closes its window with that result when clicked.
    int ModalResult = 0;
    // Return in its window clicks the default button (unless the focus is on another button),
    // Escape clicks the cancel button.
    bool Default() const { return isDefault(); }
    void SetDefault(bool on) { setDefault(on); }
    bool Cancel = false;
    std::function<void(QObject *)> OnClick;
};

class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Text() const { return text(); }
    void SetText(const QString &t) { setText(t); }
};

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QStringList Items() const;
    void SetItems(const QStringList &items);
    // Replaces the items by the lines of a text (CR LF, CR or LF; no item for a final break).
    void SetItemsText(const QString &text);
    int ItemIndex() const { return currentIndex(); }
    // Any index outside the items leaves no item selected.
    void SetItemIndex(int index);
    QString Text() const { return currentIndex() >= 0 ? currentText() : QString(); }
};

class TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Caption() const { return title(); }
    void SetCaption(const QString &caption) { setTitle(caption); }
};

// A group of radio buttons laid out in columns, filled column by column.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Caption() const { return title(); }
    void SetCaption(const QString &caption) { setTitle(caption); }
    void SetItems(const QStringList &items);
    QStringList Items() const;
    void SetColumns(int columns);
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const { return m_buttons.value(index); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void updateTabStop();
    QList<QRadioButton *> m_buttons;
    int m_columns = 1;
    int m_itemIndex = -1;
};
