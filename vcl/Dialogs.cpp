#include "Dialogs.h"

#include "Exception.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {
MessageHook &hook() {
    static MessageHook h;
    return h;
}

void show(MessageKind kind, const QString &text) {
    if (hook()) {
        hook()(kind, text);
        return;
    }
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    ApplicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

QString titleFromExecutableName(const QString &fileName) {
    QString name = fileName.section(u'.', 0, 0);
    if (!name.isEmpty())
        name = name.left(1).toUpper() + name.mid(1).toLower();
    return name;
}

QString ApplicationTitle() {
    return titleFromExecutableName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void ShowErrorBox(const QString &text) {
    show(MessageKind::Error, text);
}
void ShowMessage(const QString &text) {
    show(MessageKind::Plain, text);
}
void setMessageHook(MessageHook h) {
    hook() = std::move(h);
}

void RunGuarded(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const Exception &e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QString());
    }
}
