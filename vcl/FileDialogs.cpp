/*
 * Runs a modal file dialog and keeps its outcome for the next time. Execute() passes the whole
 * request to the hook if one is set; otherwise it builds a fresh QFileDialog from the stored
 * filter, extension and name, and writes the choice back only when the user accepts, so cancelling
 * changes nothing.
 */
#include "FileDialogs.h"

#include "FileFilter.h"

#include <QApplication>
#include <QFileDialog>

namespace {
TFileDialog::ExecuteHook &executeHook() {
    static TFileDialog::ExecuteHook hook;
    return hook;
}
} // namespace

TFileDialog::TFileDialog(Mode mode, QObject *parent) : QObject(parent), m_mode(mode) {}

void TFileDialog::SetExecuteHook(ExecuteHook hook) {
    executeHook() = std::move(hook);
}

QStringList TFileDialog::NameFilters() const {
    return qtNameFilters(m_filter);
}

bool TFileDialog::Execute() {
    if (executeHook())
        return executeHook()(*this);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(m_mode == Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog does not insist that a typed name exists; the save dialog does not ask
    // before replacing a file.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (m_mode == Save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = NameFilters();
    dialog.setNameFilters(filters);
    // Index 2 selects filters.at(1); an index outside the list leaves the dialog's own choice.
    if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(m_filterIndex - 1));
    if (!m_defaultExt.isEmpty())
        dialog.setDefaultSuffix(m_defaultExt.startsWith(u'.') ? m_defaultExt.mid(1) : m_defaultExt);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = dialog.selectedFiles().constFirst();
    // A filter that is not in the list gives -1 + 1 = 0, which the range check above skips next
    // time.
    m_filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}
