/*
 * Builds menus from actions: an item runs OnClick inside runGuarded() when triggered, and turns
 * into a drop-down menu when it gets its first child.
 */
#include "Menus.h"

#include "Dialogs.h"

#include <QMenu>

TMenuItem::TMenuItem(QObject *parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, [this] {
        if (OnClick)
            runGuarded([this] { OnClick(this); });
    });
}

void TMenuItem::SetCaption(const QString &caption) {
    m_caption = caption;
    // A separator keeps no text: some styles draw a separator's text beside its line.
    const bool separator = caption == QLatin1String("-");
    setSeparator(separator);
    setText(separator ? QString() : caption);
    if (m_subMenu)
        m_subMenu->setTitle(caption);
}

void TMenuItem::Add(TMenuItem *child) {
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        m_subMenu->setTitle(m_caption);
        setMenu(m_subMenu);
        // The menu has no parent, since a QAction is not a widget and cannot be one's parent, so
        // its lifetime is tied to the item here.
        connect(this, &QObject::destroyed, m_subMenu, &QObject::deleteLater);
    }
    m_subMenu->addAction(child);
}

TMainMenu::TMainMenu(QWidget *parent) : QMenuBar(parent) {
    // Keeps the bar inside the window, where TForm's layout reserves its height.
    setNativeMenuBar(false);
}

void TMainMenu::Add(TMenuItem *item) {
    addAction(item);
}
