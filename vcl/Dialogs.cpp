/*
 * Shows message boxes and a save question under the application title, and turns exceptions that
 * escape event handlers into error boxes. Both message functions go through show(), which hands
 * the text to the installed hook or, when none is set, to a real modal box; askToSaveChanges()
 * makes the same choice with a hook of its own. runGuarded() reports through showErrorBox(), so
 * the message hook receives caught exceptions too.
 */
#include "Dialogs.h"

#include "Exception.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {
// Created on the first call, so the hook exists even if a static initialiser elsewhere sets it.
MessageHook &hook() {
    static MessageHook h;
    return h;
}

QuestionHook &questionHook() {
    static QuestionHook h;
    return h;
}

void show(MessageKind kind, const QString &text) {
    if (hook()) {
        hook()(kind, text);
        return;
    }
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    applicationTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

// "setup.v2.exe" gives "Setup"; a name that starts with a full stop gives an empty title.
QString titleFromExecutableName(const QString &fileName) {
    QString name = fileName.section(u'.', 0, 0);
    if (!name.isEmpty())
        name = name.left(1).toUpper() + name.mid(1).toLower();
    return name;
}

QString applicationTitle() {
    return titleFromExecutableName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void showErrorBox(const QString &text) {
    show(MessageKind::Error, text);
}
void ShowMessage(const QString &text) {
    show(MessageKind::Plain, text);
}
void setMessageHook(MessageHook h) {
    hook() = std::move(h);
}

UnsavedAnswer askToSaveChanges(const QString &text) {
    if (questionHook())
        return questionHook()(text);
    QMessageBox box(QMessageBox::Question, applicationTitle(), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return UnsavedAnswer::Save;
    case QMessageBox::Discard:
        return UnsavedAnswer::Discard;
    // Escape and closing the box arrive here, so leaving the question unanswered discards nothing.
    default:
        return UnsavedAnswer::Cancel;
    }
}

void setQuestionHook(QuestionHook h) {
    questionHook() = std::move(h);
}

void runGuarded(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const Exception &e) {
        showErrorBox(e.Message());
    } catch (const std::exception &e) {
        showErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // Nothing is known about such an exception, so the box has no text.
        showErrorBox(QString());
    }
}
