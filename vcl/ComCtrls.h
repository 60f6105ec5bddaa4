// Common controls: track bars, the plain-text rich edit and the status bar with panels.
#pragma once

#include <QFrame>
#include <QPlainTextEdit>
#include <QSlider>
#include <functional>

#include "StdCtrls.h"

// A horizontal slider. OnChange fires for every movement notification: each new position, and
// again when the mouse button or a moving key is released, even if the position is unchanged.
// Keys as a horizontal trackbar of the desktop the program was first written for: Left and Up
// one line toward Min, Right and Down one line toward Max, Page Up one page toward Min, Page
// Down one page toward Max, Home to Min, End to Max; Shift and Ctrl change none of them. The
// wheel steps as that trackbar's does: up toward Min, by the system's scroll lines times
// LineSize a notch. Only the left mouse button acts on it.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetRange(int min, int max) { setRange(min, max); }
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    int LineSize() const { return singleStep(); }
    void SetLineSize(int size) { setSingleStep(size); }
    int PageSize() const { return pageStep(); }
    void SetPageSize(int size) { setPageStep(size); }
    int Frequency() const { return tickInterval(); }
    void SetFrequency(int frequency) { setTickInterval(frequency); }

    std::function<void(QObject *)> OnChange;
    std::function<void(QObject *)> OnEnter;
    // True while OnChange runs for a release of the mouse button or a moving key (the position
    // may be one the program showed meanwhile, not one the user chose).
    bool Releasing() const { return m_releasing; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // The wheel moves only a slider that has the focus, so OnEnter has run for it first.
    void wheelEvent(QWheelEvent *event) override;

private:
    void fireChange();
    void fireRelease();
    bool m_releasing = false;
    // Parts of a wheel notch (high-resolution wheels and touchpads) wait for the rest.
    int m_wheelRemainder = 0;
};

// The command list: plain text, both scroll bars, no wrapping. While read-only the user can still
// move the caret and select, but not change the text; the program's own edits go through the
// document and always work. Tab and Shift+Tab move the focus on, never into the text.
class TRichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly);

protected:
    // Every typed or pasted break is a line break of the list, never a soft line separator.
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
};

class TStatusPanel {
public:
    QString Text() const;
    void SetText(const QString &text);
    int Width() const;
    // The width the text has inside the panel's frame and margins.
    int TextWidth() const;
    // The panel's tooltip.
    QString Hint() const;
    void SetHint(const QString &hint);

private:
    friend class TStatusBar;
    class QLabel *m_label = nullptr;
};

class TStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    // Panels with these widths; the last one reaches to the right end of the bar.
    void SetPanels(const QList<int> &widths);
    int PanelCount() const { return int(m_panels.size()); }
    TStatusPanel &Panel(int index) { return m_panels[index]; }
    QString SimpleText() const { return m_simpleText; }
    void SetSimpleText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    QList<TStatusPanel> m_panels;
    QList<int> m_widths;
    QString m_simpleText;
    class QLabel *m_simpleLabel = nullptr;
};
