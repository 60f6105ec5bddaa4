// The channel set-up dialog: a row per channel with its name, minimum, maximum and home in
// microseconds, its speed and acceleration limits, a button that fills the row from the
// channel's slider, and whether to go home when connected.
#pragma once

#include "ChannelModel.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <array>
#include <bitset>

class TResManager;

class TChannelForm : public TForm {
    Q_OBJECT
public:
    // Builds the layout, translates it with `language` and fills it from `channels`, whose
    // positions are the sliders' current values (FormCreate).
    TChannelForm(QWidget *owner, const TResManager *language, const ChannelModel &channels);

    static constexpr int rowCount = ChannelModel::channelCount;

    TLabel *LabelChannel;
    TLabel *LabelName;
    TLabel *LabelMin;
    TLabel *LabelMax;
    TLabel *LabelHome;
    TLabel *LabelSpeed;
    TLabel *LabelAccel;
    std::array<QLabel *, rowCount> RowNumbers{};
    std::array<TEdit *, rowCount> EditNames{};
    std::array<TEdit *, rowCount> EditMins{};
    std::array<TEdit *, rowCount> EditMaxs{};
    std::array<TEdit *, rowCount> EditHomes{};
    std::array<TEdit *, rowCount> EditSpeeds{};
    std::array<TEdit *, rowCount> EditAccels{};
    std::array<TButton *, rowCount> ButtonFills{};
    TCheckBox *CheckBoxHomeOnConnect;
    TButton *ButtonOK;
    TButton *ButtonCancel;

    void FormCreate(QObject *sender);
    // The channels whose slider has been moved since start; the others have no position of the
    // user's to take (their slider stands where the start put it).
    void SetMovedChannels(const std::bitset<rowCount> &moved) { m_moved = moved; }
    // Home from the slider; an empty minimum or maximum becomes the end of the full range. A
    // channel whose slider was never moved fills nothing and says so.
    void ButtonFillClick(QObject *sender);
    // Closes with OK only when every row is valid; otherwise says which row is wrong.
    void ButtonOKClick(QObject *sender);

    // The set-up as confirmed with OK: the given channels with the dialog's names, limits,
    // speeds and home-on-connect.
    const ChannelModel &Setup() const { return m_channels; }

private:
    // The first row with a problem and the problem; -1 when all are valid.
    std::pair<int, SetupProblem> firstProblem() const;
    QString problemText(int row, SetupProblem problem) const;
    // The field of the row that the problem is about, for the focus.
    TEdit *faultyField(int row, SetupProblem problem) const;
    QString text(const char *key, const char *english) const;

    const TResManager *m_language;
    ChannelModel m_channels;
    std::bitset<rowCount> m_moved;
};
