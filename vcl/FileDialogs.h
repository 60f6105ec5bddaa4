// TOpenDialog and TSaveDialog: file dialogs that live for the whole run and offer the file name
// and filter chosen last time when they open again.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class TFileDialog : public QObject {
    Q_OBJECT
public:
    enum Mode { Open, Save };
    TFileDialog(Mode mode, QObject *parent);

    // "Description|pattern|Description|pattern"
    void SetFilter(const QString &filter) { m_filter = filter; }
    QString Filter() const { return m_filter; }
    // With its leading full stop, as ".scf"; empty for none.
    void SetDefaultExt(const QString &ext) { m_defaultExt = ext; }
    QString DefaultExt() const { return m_defaultExt; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &name) { m_fileName = name; }
    // 1-based, as the filter's entries are counted.
    int FilterIndex() const { return m_filterIndex; }
    Mode DialogMode() const { return m_mode; }

    // Qt's name filters for the filter text (qtNameFilters).
    QStringList NameFilters() const;

    // Shows the dialog modally; true when the user chose a file (FileName holds it).
    bool Execute();

    // Tests answer the dialog instead of a user: the hook sets FileName/FilterIndex and
    // returns what Execute returns.
    using ExecuteHook = std::function<bool(TFileDialog &)>;
    static void SetExecuteHook(ExecuteHook hook);

private:
    Mode m_mode;
    QString m_filter;
    QString m_defaultExt;
    QString m_fileName;
    int m_filterIndex = 1;
};

class TOpenDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *parent = nullptr) : TFileDialog(Open, parent) {}
};

class TSaveDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject *parent = nullptr) : TFileDialog(Save, parent) {}
};
