// TMainMenu (the menu bar) and TMenuItem (a menu or an item; the caption "-" makes a separator).
#pragma once

#include <QAction>
#include <QMenuBar>
#include <functional>

class QMenu;

class TMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TMenuItem(QObject *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    void SetShortCut(const QKeySequence &keys) { setShortcut(keys); }
    // Appends a child item; this item becomes a drop-down menu.
    void Add(TMenuItem *child);

    std::function<void(QObject *)> OnClick;

private:
    QString m_caption;
    QMenu *m_subMenu = nullptr;
};

class TMainMenu : public QMenuBar {
    Q_OBJECT
public:
    explicit TMainMenu(QWidget *parent = nullptr);
    void Add(TMenuItem *item);
};
