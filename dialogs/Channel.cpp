// The channel set-up dialog's layout, its filling and its checks.
#include "Channel.h"

#include "Dialogs.h"
#include "Exception.h"
#include "ResManager.h"

namespace {

// A row's top is 32 + 26 * row: channel 0 starts at 32 and channel 15 at 422. With sixteen rows
// the part below the table begins at 448, which makes the window 528 high.
constexpr int headerTop = 12;
constexpr int firstRowTop = 32;
constexpr int rowHeight = 26;

// Ties a problem to its key in the language table and to the English text used when there is no
// translation. The "%s" in a text takes the channel number.
struct ProblemText {
    SetupProblem problem;
    const char *key;
    const char *text;
};

// problemText searches this table, and a problem without an entry gives an empty message. A new
// SetupProblem value therefore needs a line here as well as a case in faultyField.
const ProblemText problemTexts[] = {
    {SetupProblem::Incomplete, "$ChannelIncomplete",
     "Channel %s: give the minimum, the maximum and the home, or none of them."},
    {SetupProblem::NotANumber, "$ChannelNotANumber",
     "Channel %s: the minimum, the maximum and the home are whole numbers of microseconds."},
    {SetupProblem::OutOfRange, "$ChannelOutOfRange",
     "Channel %s: the minimum, the maximum and the home lie from 500 to 2500 µs."},
    {SetupProblem::MinimumNotBelowMaximum, "$ChannelMinMax",
     "Channel %s: the minimum must be below the maximum."},
    {SetupProblem::HomeOutside, "$ChannelHomeOutside",
     "Channel %s: the home must lie within the minimum and the maximum."},
    {SetupProblem::SpeedInvalid, "$ChannelSpeedInvalid",
     "Channel %s: the speed is 0 (no limit) or a whole number of µs/s from 60 to 100000."},
    {SetupProblem::AccelInvalid, "$ChannelAccelInvalid",
     "Channel %s: the acceleration is 0 (no limit) or a whole number of µs/s² from 3 to "
     "1000000."},
    {SetupProblem::MotionWithoutLimits, "$ChannelMotionWithoutLimits",
     "Channel %s: a speed or an acceleration needs the minimum, the maximum and the home too."},
};

} // namespace

// The channels are copied into m_channels, so the caller's model stays as it is whatever happens
// in the dialog. The caller reads the result from Setup().
TChannelForm::TChannelForm(QWidget *owner, const TResManager *language,
                           const ChannelModel &channels)
    : TForm(owner), m_language(language), m_channels(channels) {
    setObjectName(QStringLiteral("ChannelForm"));
    SetCaption(QStringLiteral("Channel set-up"));

    // The captions are decoded as UTF-8 because of the "µ" and "²" in them; the object names are
    // plain ASCII.
    const auto header = [this](const char *name, int left, const char *caption, int width = 60) {
        auto *label = Make<TLabel>(QString::fromLatin1(name), Client());
        label->SetBounds(left, headerTop, width, 13);
        label->SetCaption(QString::fromUtf8(caption));
        return label;
    };
    LabelChannel = header("LabelChannel", 12, "Ch.");
    LabelName = header("LabelName", 48, "Name");
    LabelMin = header("LabelMin", 196, "Min (µs)");
    LabelMax = header("LabelMax", 264, "Max (µs)");
    LabelHome = header("LabelHome", 332, "Home (µs)");
    LabelSpeed = header("LabelSpeed", 400, "Speed (µs/s)", 72);
    LabelAccel = header("LabelAccel", 476, "Accel (µs/s²)", 84);

    // The names of a row's edits end in the channel number. The channel numbers are no texts
    // of the language table, and the sixteen fill buttons share one name, so one text.
    for (int row = 0; row < rowCount; ++row) {
        const int top = firstRowTop + row * rowHeight;
        const QString n = QString::number(row);
        RowNumbers[row] = new QLabel(n, Client());
        RowNumbers[row]->setGeometry(12, top + 4, 28, 13);
        EditNames[row] = Make<TEdit>(QStringLiteral("EditName") + n, Client());
        EditNames[row]->SetBounds(48, top, 140, 21);
        EditMins[row] = Make<TEdit>(QStringLiteral("EditMin") + n, Client());
        EditMins[row]->SetBounds(196, top, 60, 21);
        EditMaxs[row] = Make<TEdit>(QStringLiteral("EditMax") + n, Client());
        EditMaxs[row]->SetBounds(264, top, 60, 21);
        EditHomes[row] = Make<TEdit>(QStringLiteral("EditHome") + n, Client());
        EditHomes[row]->SetBounds(332, top, 60, 21);
        EditSpeeds[row] = Make<TEdit>(QStringLiteral("EditSpeed") + n, Client());
        EditSpeeds[row]->SetBounds(400, top, 68, 21);
        EditAccels[row] = Make<TEdit>(QStringLiteral("EditAccel") + n, Client());
        EditAccels[row]->SetBounds(476, top, 76, 21);
        ButtonFills[row] = Make<TButton>(QStringLiteral("ButtonFill"), Client());
        ButtonFills[row]->SetBounds(560, top - 1, 108, 23);
        ButtonFills[row]->SetCaption(QStringLiteral("From slider"));
        // The fill buttons share one name and one handler, so the Tag is what tells
        // ButtonFillClick which row was pressed.
        ButtonFills[row]->Tag = row;
        ButtonFills[row]->OnClick = [this](QObject *sender) { ButtonFillClick(sender); };
    }

    const int bottom = firstRowTop + rowCount * rowHeight;
    CheckBoxHomeOnConnect = Make<TCheckBox>(QStringLiteral("CheckBoxHomeOnConnect"), Client());
    CheckBoxHomeOnConnect->SetBounds(48, bottom + 8, 400, 17);
    CheckBoxHomeOnConnect->SetCaption(QStringLiteral("Go home when connected"));

    // Return confirms (after the checks), Escape cancels.
    ButtonOK = Make<TButton>(QStringLiteral("ButtonOK"), Client());
    ButtonOK->SetBounds(252, bottom + 40, 75, 25);
    ButtonOK->SetCaption(QStringLiteral("OK"));
    ButtonOK->SetDefault(true);
    // OK has no ModalResult of its own, unlike Cancel: the handler sets it once the checks pass,
    // so a faulty row keeps the dialog open.
    ButtonOK->OnClick = [this](QObject *sender) { ButtonOKClick(sender); };
    ButtonCancel = Make<TButton>(QStringLiteral("ButtonCancel"), Client());
    ButtonCancel->SetBounds(352, bottom + 40, 75, 25);
    ButtonCancel->SetCaption(QStringLiteral("Cancel"));
    ButtonCancel->ModalResult = mrCancel;
    ButtonCancel->Cancel = true;

    SetClientSize(680, bottom + 80);
    CentreOn(owner);
    // Comes after the whole layout, since it writes to the edits and the check box made above.
    runGuarded([this] { FormCreate(this); });
}

// Translates first and fills afterwards, so the last text each edit receives is the channel's own
// data.
void TChannelForm::FormCreate(QObject *) {
    if (m_language)
        m_language->ApplyLanguage(this);
    for (int row = 0; row < rowCount; ++row) {
        EditNames[row]->SetText(m_channels.name(row));
        const std::optional<ChannelLimits> &limits = m_channels.limits(row);
        // Gives an empty text for a channel without limits and ignores its argument then. The 0 in
        // the calls below is never shown; it only avoids reading through an empty optional.
        const auto number = [&](int value) { return limits ? QString::number(value) : QString(); };
        EditMins[row]->SetText(number(limits ? limits->minimum : 0));
        EditMaxs[row]->SetText(number(limits ? limits->maximum : 0));
        EditHomes[row]->SetText(number(limits ? limits->home : 0));
        // No limit shows as an empty field, as it is typed.
        const ChannelMotion &motion = m_channels.motion(row);
        EditSpeeds[row]->SetText(motion.speed ? QString::number(motion.speed) : QString());
        EditAccels[row]->SetText(motion.accel ? QString::number(motion.accel) : QString());
    }
    CheckBoxHomeOnConnect->SetChecked(m_channels.homeOnConnect());
}

// Changes only the edits; m_channels keeps its old limits until OK. A minimum or maximum already
// typed is kept, even when the slider's position lies outside it, and the check on OK decides
// about that. With both empty and the slider at 1500, the row becomes the full range with 1500 as
// home.
void TChannelForm::ButtonFillClick(QObject *sender) {
    // The cast is unchecked, so this handler may be connected to TButton senders only, with a Tag
    // from 0 to rowCount - 1.
    const int row = static_cast<TButton *>(sender)->Tag;
    // All bits are clear until SetMovedChannels is called, so before that each fill button ends
    // here.
    if (!m_moved.test(std::size_t(row))) {
        ShowMessage(substituteArg(text("$ChannelNotMoved", "Channel %s: its slider has not been "
                                                           "moved, so there is no position to "
                                                           "take."),
                                  QString::number(row)));
        return;
    }
    if (EditMins[row]->Text().trimmed().isEmpty())
        EditMins[row]->SetText(QString::number(ChannelModel::lowestPulse));
    if (EditMaxs[row]->Text().trimmed().isEmpty())
        EditMaxs[row]->SetText(QString::number(ChannelModel::highestPulse));
    // The position comes from the copy taken when the dialog was built; a slider moved later does
    // not show here.
    EditHomes[row]->SetText(QString::number(m_channels.position(row)));
}

// Goes through the rows from the top and stops at the first problem, so the user is told of one at
// a time: with a bad speed in row 2 and a bad minimum in row 5, the result is row 2 and
// SpeedInvalid. Names are not checked.
std::pair<int, SetupProblem> TChannelForm::firstProblem() const {
    for (int row = 0; row < rowCount; ++row) {
        const TypedLimits typed =
            parseTypedLimits(EditMins[row]->Text(), EditMaxs[row]->Text(), EditHomes[row]->Text());
        if (typed.problem != SetupProblem::None)
            return {row, typed.problem};
        // The limits are read before the motion because the motion check has to know whether the
        // row has any: a speed without limits is a problem in itself.
        const TypedMotion motion = parseTypedMotion(
            EditSpeeds[row]->Text(), EditAccels[row]->Text(), typed.limits.has_value());
        if (motion.problem != SetupProblem::None)
            return {row, motion.problem};
    }
    return {-1, SetupProblem::None};
}

// Without a language manager the English text is used; with one it is handed over as the fallback.
// Keys must stay Latin-1, while the English texts may hold any UTF-8.
QString TChannelForm::text(const char *key, const char *english) const {
    const QString fallback = QString::fromUtf8(english);
    return m_language ? m_language->GetText(QString::fromLatin1(key), fallback) : fallback;
}

QString TChannelForm::problemText(int row, SetupProblem problem) const {
    for (const ProblemText &entry : problemTexts) {
        if (entry.problem == problem)
            return substituteArg(text(entry.key, entry.text), QString::number(row));
    }
    return {};
}

// Returns a field for every problem and never null, so the caller can set the focus without a
// test.
TEdit *TChannelForm::faultyField(int row, SetupProblem problem) const {
    const std::array<TEdit *, 3> fields{EditMins[row], EditMaxs[row], EditHomes[row]};
    // Picks the leftmost field that fits the test, in the order minimum, maximum, home. If none
    // fits, the minimum is returned.
    const auto first = [&](auto isWrong) {
        for (TEdit *field : fields)
            if (isWrong(field->Text()))
                return field;
        return fields[0];
    };
    // A field as the set-up rules read it alone: the same text in all three places.
    const auto alone = [](const QString &t) { return parseTypedLimits(t, t, t).problem; };
    switch (problem) {
    case SetupProblem::Incomplete:
        // Blanks count as empty: with 500, a single blank and 1500, the focus goes to the maximum.
        return first([](const QString &t) { return t.trimmed().isEmpty(); });
    case SetupProblem::NotANumber:
        // Compares with the one problem looked for, because three equal texts can bring up another
        // one, such as a minimum not below the maximum, which says nothing about the field itself.
        return first([&](const QString &t) { return alone(t) == SetupProblem::NotANumber; });
    case SetupProblem::OutOfRange:
        return first([&](const QString &t) { return alone(t) == SetupProblem::OutOfRange; });
    case SetupProblem::HomeOutside:
        return EditHomes[row];
    case SetupProblem::SpeedInvalid:
        return EditSpeeds[row];
    case SetupProblem::AccelInvalid:
        return EditAccels[row];
    // The limits a speed needs are still to be typed: from the minimum on.
    case SetupProblem::MotionWithoutLimits:
    case SetupProblem::MinimumNotBelowMaximum:
    case SetupProblem::None:
        break;
    }
    return EditMins[row];
}

// Works in two passes: all rows are checked before the first one is stored, so a refused OK leaves
// m_channels unchanged.
void TChannelForm::ButtonOKClick(QObject *) {
    const auto [row, problem] = firstProblem();
    // Row 0 is a real channel; only -1 means that no problem was found.
    if (row >= 0) {
        // The message box gives the focus back to the field at fault, ready to be typed over.
        TEdit *field = faultyField(row, problem);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        ShowMessage(problemText(row, problem));
        return;
    }
    // The texts are parsed again because firstProblem hands back no values. It has just accepted
    // the same texts, so the problem fields need no second look here.
    for (int r = 0; r < rowCount; ++r) {
        m_channels.setName(r, EditNames[r]->Text());
        const TypedLimits typed =
            parseTypedLimits(EditMins[r]->Text(), EditMaxs[r]->Text(), EditHomes[r]->Text());
        // A row with its three limit fields empty passes an empty optional, which is how a
        // channel's earlier limits are taken away.
        m_channels.setLimits(r, typed.limits);
        m_channels.setMotion(r, parseTypedMotion(EditSpeeds[r]->Text(), EditAccels[r]->Text(),
                                                 typed.limits.has_value())
                                    .motion);
    }
    m_channels.setHomeOnConnect(CheckBoxHomeOnConnect->Checked());
    // Set last, when m_channels holds the complete set-up that Setup() gives to the caller.
    SetModalResult(mrOk);
}
