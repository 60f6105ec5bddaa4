#include "FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Qt's folder dialog with its choose button left on for a typed name that does not exist yet in
// an existing folder. Qt's own dialog only: a desktop's dialog never calls accept() here.
class FolderToMakeDialog : public QFileDialog {
public:
    FolderToMakeDialog(QWidget *parent, const QString &title) : QFileDialog(parent, title) {
        setFileMode(QFileDialog::Directory);
        setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (const auto *buttons = findChild<QDialogButtonBox *>())
            m_choose = buttons->button(QDialogButtonBox::Open);
        m_name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Qt turns the button off for a name it cannot find, on every change of the name, the
        // selection or the folder shown; it is turned back on after each such change.
        if (m_choose)
            m_choose->installEventFilter(this);
    }

    QString chosen() const {
        return m_newFolder.isEmpty() ? selectedFiles().value(0) : m_newFolder;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_choose && event->type() == QEvent::EnabledChange && !m_choose->isEnabled())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!newFolder().isEmpty())
                        m_choose->setEnabled(true);
                },
                Qt::QueuedConnection);
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override {
        if (const QString folder = newFolder(); !folder.isEmpty()) {
            m_newFolder = folder;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    // The typed folder when it does not exist yet and the folder it goes into does.
    QString newFolder() const {
        if (!m_name || m_name->text().isEmpty())
            return {};
        const QStringList files = selectedFiles();
        if (files.size() != 1)
            return {};
        const QFileInfo info(files.first());
        if (info.exists() || info.isSymLink() || !info.dir().exists())
            return {};
        return info.absoluteFilePath();
    }

    QPushButton *m_choose = nullptr;
    QLineEdit *m_name = nullptr;
    QString m_newFolder;
};

} // namespace

QString chooseFolderToMake(QWidget *parent, const QString &title) {
    FolderToMakeDialog dialog(parent, title);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen();
}
