/*
 * Implements a fixed-size top-level window whose content sits in a client widget below an optional
 * menu bar. ShowModal() blocks in a local event loop; SetModalResult() stores the result and
 * closes the window, and closeEvent() ends that loop, so every close of a modal window takes the
 * same path. Return and Escape are turned into clicks on a button chosen from the focus or the
 * component list.
 */
#include "Forms.h"

#include "Dialogs.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window), m_client(new QWidget(this)) {
    // A fixed frame with system menu and minimise box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_client);
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
}

TForm::~TForm() = default;

void TForm::SetCaption(const QString &caption) {
    m_caption = caption;
    showTitle();
}

void TForm::SetCaptionNote(const QString &note) {
    m_captionNote = note;
    showTitle();
}

void TForm::showTitle() {
    setWindowTitle(m_captionNote.isEmpty() ? m_caption
                                           : m_caption + QStringLiteral("  ") + m_captionNote);
}

void TForm::SetClientSize(int width, int height) {
    m_clientWidth = width;
    m_clientHeight = height;
    m_client->setFixedSize(width, height);
    // The layout keeps the window at its size hint, so the frame follows the menu bar's height
    // whenever that changes (a translation, another font, another scale).
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
}

void TForm::SetMenu(TMainMenu *menu) {
    m_menu = menu;
    static_cast<QVBoxLayout *>(layout())->setMenuBar(menu);
    // A menu set after the client size makes the window taller, so the size is applied again;
    // before any size is set there is nothing to redo.
    if (m_clientWidth > 0)
        SetClientSize(m_clientWidth, m_clientHeight);
}

void TForm::SetModalResult(int result) {
    m_modalResult = result;
    // Outside ShowModal(), or with mrNone, the value is only stored and the window stays open.
    if (result != mrNone && m_modalLoop)
        close();
}

int TForm::ShowModal() {
    // Clears the result of an earlier showing, which closeEvent() would otherwise take for this
    // one's.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    raise();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this function's stack, so the pointer must be cleared before returning; it
    // also tells closeEvent() and SetModalResult() that the window is no longer modal.
    m_modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return m_modalResult;
}

void TForm::CentreOnScreen() {
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Both frameGeometry() and move() count the title bar and borders, so the whole window is
    // centred and not just its content.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TForm::CentreOn(QWidget *other) {
    if (!other) {
        CentreOnScreen();
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(other->frameGeometry().center());
    move(frame.topLeft());
}

void TForm::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    // The keypad modifier is let through because the numeric Enter key carries it; with Shift,
    // Ctrl or Alt the key is not treated as a dialog key.
    if ((!enter && !escape) || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto usable = [](TButton *button) {
        return button && button->isVisible() && button->isEnabled();
    };
    TButton *target = nullptr;
    // Return on a focused button clicks that button, as in any dialog.
    if (enter && usable(qobject_cast<TButton *>(focusWidget())))
        target = qobject_cast<TButton *>(focusWidget());
    // A focused button found above wins. Otherwise the first visible, enabled match in component
    // order is taken, so the order of the Make() calls decides between several.
    for (QObject *component : m_components) {
        auto *button = qobject_cast<TButton *>(component);
        if (!target && usable(button) && (enter ? button->Default() : button->Cancel))
            target = button;
    }
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    target->click();
}

void TForm::closeEvent(QCloseEvent *event) {
    if (OnClose)
        runGuarded([&] { OnClose(this); });
    if (m_modalLoop) {
        // A result set by a button is kept; a close without one, as from the title bar, becomes
        // mrCancel.
        if (m_modalResult == mrNone)
            m_modalResult = mrCancel;
        m_modalLoop->quit();
    }
    // OnClose cannot refuse the close: it returns nothing, and runGuarded() stops its exceptions.
    event->accept();
}
