// TForm: a top-level window with a fixed client area, an optional menu bar, an explicit list
// of the components it owns (in layout order, what window translation walks) and modal showing
// that returns a modal result.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QEventLoop;
class TMainMenu;

enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *owner = nullptr);
    ~TForm() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // A note the title bar shows after the caption (a mode the window is in); Caption() and
    // translation never see it. An empty note shows the caption alone.
    QString CaptionNote() const { return m_captionNote; }
    void SetCaptionNote(const QString &note);

    // The area that component positions refer to (below the menu bar).
    QWidget *Client() const { return m_client; }
    void SetClientSize(int width, int height);
    void SetMenu(TMainMenu *menu);
    TMainMenu *Menu() const { return m_menu; }

    // Every component of the window, a parent before its children, siblings in layout order.
    const QList<QObject *> &Components() const { return m_components; }
    int ComponentCount() const { return int(m_components.size()); }
    QObject *Component(int i) const { return m_components.at(i); }

    // Creates a component, names it and records it as owned by this window.
    template <class T, class Parent> T *Make(const QString &name, Parent *parent) {
        auto *c = new T(parent);
        c->setObjectName(name);
        m_components.append(c);
        return c;
    }

    // Shows the window modally and returns its modal result; closing it any other way gives
    // mrCancel.
    int ShowModal();
    void SetModalResult(int result);

    // Centres the window on the screen, or on another window.
    void CentreOnScreen();
    void CentreOn(QWidget *other);

    std::function<void(QObject *)> OnCreate;
    std::function<void(QObject *)> OnClose;

protected:
    void closeEvent(QCloseEvent *event) override;
    // Return and Escape act on the window's default and cancel buttons, as in a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showTitle();
    QString m_caption;
    QString m_captionNote;
    QWidget *m_client;
    TMainMenu *m_menu = nullptr;
    QList<QObject *> m_components;
    QEventLoop *m_modalLoop = nullptr;
    int m_modalResult = mrNone;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};
