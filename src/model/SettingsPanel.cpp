/*
 * Builds the door and series-3 settings controls inside group boxes of the main window, and
 * carries values between those controls and a DecoderSettings. The constructor creates the
 * controls, fixes the tab order and then connects the three lists that decide which type of
 * decoder is being edited. A choice in one of them runs DecoderTypeSeriesChange, which gathers the
 * current selections, hands them to the rule function in model/TypeRule.h and applies the answer
 * to enabled states, entry lists and the active user count. Write takes the same path before it
 * fills in the other fields, because the entry lists must be right before an index is selected.
 * Read goes straight to the controls and changes nothing.
 */
#include "model/SettingsPanel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include "app/FormControls.h"
#include "app/MainWindow.h"
#include "model/TimeField.h"
#include "model/TypeRule.h"

namespace qel {

namespace {

// An entry's position is the value kept in the settings, so the order matters here and in the
// lists below: Disabled is 0 and Enabled is 1. Series2Compatibility uses this list too, and
// IsSeries3Mode tests it against 0.
const QStringList DisabledEnabled{QStringLiteral("Disabled"), QStringLiteral("Enabled")};
const QStringList OpenClosed{QStringLiteral("Normally Open"), QStringLiteral("Normally Closed")};
// Four entries, stored as TwoCodesMode 0 to 3.
const QStringList TwoCodesModes{QStringLiteral("Normal Mode"), QStringLiteral("Any Two Codes"),
                                QStringLiteral("Code 000 or 001 & Any Other"),
                                QStringLiteral("Sequential User Codes")};
const QStringList DTAInputs{QStringLiteral("Each DTA to its door"),
                            QStringLiteral("Both doors from either DTA"),
                            QStringLiteral("Door 1 from both DTAs")};

QStringList toQt(const std::vector<std::string> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << QString::fromStdString(e);
    return out;
}

// The layout was drawn for a narrower bitmap font. Where a caption would still run into the
// next control, its letters are set a little closer, never so close that it shows.
constexpr int TightestSpacing = form::List::TightestSpacing;

// Returns false when even the closest setting cannot fit the text; the font is then left plain.
bool fitText(QWidget *w, const QString &text, int room)
{
    // A result of 0 from fittingSpacing means that no permitted spacing fits. The text then goes
    // back to 100 percent, so a caption that is too long anyway is not squeezed as well.
    QFont f = w->font();
    int percent = form::fittingSpacing(f, text, room, TightestSpacing);
    const bool fits = percent != 0;
    if (!fits)
        percent = 100;
    f.setLetterSpacing(QFont::PercentageSpacing, percent);
    // A font whose letter spacing was never set reports 0, which counts as 100 percent here. A
    // label that needs no tightening therefore skips setFont and keeps the font it has.
    const qreal current = w->font().letterSpacing();
    if ((current == 0 ? 100 : current) != percent)
        w->setFont(f);
    return fits;
}

// room: the pixels up to the next control on the row.
QLabel *label(QWidget *parent, const QString &name, const QString &caption, int x, int y,
              int room = 0)
{
    // The caption is measured without its ampersands, on a copy, so the label's own text stays as
    // given. Fitting has to come before adjustSize, since the label's size follows from the font's
    // final spacing. A room of 0 skips the fitting, as for the two door headings.
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    if (room > 0)
        fitText(l, l->text().remove(QLatin1Char('&')), room);
    l->adjustSize();
    l->move(x, y);
    return l;
}

QComboBox *list(QWidget *parent, const QString &name, const QStringList &entries,
                const QString &hint, int x, int y, int width)
{
    auto *c = new form::List(parent); // with the metrics of the lists the layout was drawn for
    c->setObjectName(name);
    c->addItems(entries);
    c->setGeometry(x, y, width, 21);
    c->setStatusTip(hint);
    return c;
}

// Selects index, or nothing when the entries loaded cannot show it.
void select(QComboBox *c, int index)
{
    // An index outside the loaded entries becomes -1, which is Qt's "nothing selected": index 3 in
    // a list of two entries leaves the list blank instead of keeping the previous choice.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

void reload(QComboBox *c, const QStringList &entries, int index)
{
    // The entries are compared first, so a list that already holds the right ones is not cleared
    // and refilled. The index is applied in both cases, because refilling loses the old selection
    // and the wanted index may differ even when the entries do not.
    QStringList current;
    for (int i = 0; i < c->count(); ++i)
        current << c->itemText(i);
    if (current != entries) {
        c->clear();
        c->addItems(entries);
    }
    select(c, index);
}

int timeValue(const TimeEdit *edit)
{
    // The text in the field comes first, so a number typed but not yet taken over by the field
    // still counts. If it does not parse as an integer, the field's last position is used instead.
    int v = 0;
    return ParseInteger(edit->text().toLatin1().toStdString(), v) ? v : edit->Position();
}

} // namespace

// The main window is the QObject parent and so deletes this object. Its group boxes, top-row lists
// and ManagementCode must exist before this runs, as the code below uses them directly.
SettingsPanel::SettingsPanel(MainWindow &main) : QObject(&main), main_(main)
{
    // Both builders must run before SetTabOrder and the connections, which use the control
    // pointers that the builders fill in.
    BuildOutputSettings();
    BuildSeries3Options();
    SetTabOrder();

    // The top row's lists look like the rest.
    main_.DecoderType->setStyle(form::ListMetrics::instance());
    main_.DecoderSeries->setStyle(form::ListMetrics::instance());

    // The list itself is captured and passed on as the sender, because the rule treats a change of
    // DecoderSeries differently from a change of the other two.
    for (QComboBox *c : {main_.DecoderType, main_.DecoderSeries, Series2Compatibility}) {
        // activated: the user's choice only; selecting from code runs no handler.
        connect(c, &QComboBox::activated, this, [this, c] { DecoderTypeSeriesChange(c); });
    }
}

void SettingsPanel::BuildOutputSettings()
{
    QGroupBox *g = main_.OutputSettingsGroupBox;
    Door1SettingsLabel = label(g, QStringLiteral("Door1SettingsLabel"), QStringLiteral("Door 1"), 173, 10);
    Door2SettingsLabel = label(g, QStringLiteral("Door2SettingsLabel"), QStringLiteral("Door 2"), 277, 9);
    // Where the group's frame line runs lower than the layout expects, it passes behind the
    // headings instead of through them.
    for (QLabel *heading : {Door1SettingsLabel, Door2SettingsLabel})
        heading->setAutoFillBackground(true);

    // Exactly one of entries and range is set in a row, and that decides whether the row gets a
    // list or a time field. The panel name is needed for time fields alone.
    struct Row {
        const char *field;
        const char *caption;
        const QStringList *entries; // null for a time field
        const TimeRange *range;
        const char *panel;
        const char *hint;
    };
    // Both doors' Egress lists start with the four-entry version; DecoderTypeSeriesChange reloads
    // them with the entries that suit the decoder.
    static const QStringList egress = toQt(EgressEntries4());
    const Row rows[] = {
        {"AutoRelock", "Automatic Relock", &DisabledEnabled, nullptr, nullptr,
         "Enable/Disable Automatic Relock for Output 1"},
        {"Egress", "EGRESS switch", &egress, nullptr, nullptr, "Set Egress switch type for Output 1"},
        {"ELCType", "ELC relay", &OpenClosed, nullptr, nullptr, "Set ELC relay type for Output 1"},
        {"ELCTime", "ELC time", nullptr, &ELCTimeRange, "ELCTimePanel",
         "ELC release time for Output 1, 1 to 255 seconds"},
        {"DoorInput", "DOOR input", &DisabledEnabled, nullptr, nullptr,
         "Enable/Disable Door input for Output 1"},
        {"DOTLTime", "DOTL time", nullptr, &DOTLTimeRange, "DOTLPanel",
         "DOTL time for Output 1, 0 to 9999 seconds"},
        {"DoorForced", "Door Forced Open", &DisabledEnabled, nullptr, nullptr,
         "Enable/Disable Door Forced Open detection for Output 1"},
        {"MinLockout", "1 Minute Lockout", &DisabledEnabled, nullptr, nullptr,
         "Enable/Disable 1 Minute lockout after 5 incorrect attempts for Output 1"},
        {"TwoCodesMode", "High security mode", &TwoCodesModes, nullptr, nullptr,
         "Select Two codes mode for Output 1"},
        {"TwoCodesTime", "High security time", nullptr, &TwoCodesTimeRange, "TwoCodesPanel",
         "Two codes time for Output 1, 1 to 255 seconds"},
    };

    // The row index does several jobs, so the order of the table is fixed: it gives the memory
    // number (80 + r), the vertical position and the DoorControls field to fill. For r = 5 that is
    // Mem 85, y = 28 + 24 * 5 = 148 and the DOTL time. A row inserted or moved must be matched in
    // the fields array and in the tests on r below.
    for (int r = 0; r < 10; ++r) {
        const Row &row = rows[r];
        const int y = 28 + 24 * r;
        // The room is the distance to the "(Mem ..)" label at x = 102, less the caption's own x of
        // 8 and a gap of 3 pixels: 91 pixels.
        label(g, QLatin1String(row.field) + QStringLiteral("Label"), QLatin1String(row.caption), 8, y + 2, 102 - 8 - 3);
        label(g, QStringLiteral("Mem%1Label").arg(80 + r), QStringLiteral("(Mem %1)").arg(80 + r), 102,
              y + 2 + (r == 3 ? 1 : 0), 149 - 102 - 1);

        for (int door = 0; door < 2; ++door) {
            // The OP1 and OP2 prefixes are more than labels: DecoderTypeSeriesChange finds a
            // door's controls by them, so a control named otherwise would not be enabled or
            // disabled with its door.
            const QString prefix = door == 0 ? QStringLiteral("OP1") : QStringLiteral("OP2");
            // The hints in the table are worded for door 1; for door 2 "Output 1" becomes "Output
            // 2". Other digits in the text, such as the limits of a time, are untouched.
            const QString hint = QString(QLatin1String(row.hint)).replace(QStringLiteral("Output 1"),
                                                                 QStringLiteral("Output %1").arg(door + 1));
            const int x = door == 0 ? 149 : 253;
            DoorControls &d = OP[static_cast<std::size_t>(door)];
            if (row.entries) {
                QComboBox *c = list(g, prefix + QLatin1String(row.field), *row.entries, hint, x, y, 97);
                // Maps the row index to the member that keeps the list. The null places are rows
                // 3, 5 and 9, the time fields, which never get here because their entries pointer
                // is null.
                QComboBox **fields[] = {&d.AutoRelock, &d.Egress,    &d.ELCType,     nullptr,
                                       &d.DoorInput,  nullptr,      &d.DoorForced,  &d.MinLockout,
                                       &d.TwoCodesMode, nullptr};
                *fields[r] = c;
                continue;
            }
            // A sunken panel in the edit colour, holding the borderless edit and the spinner.
            auto *panel = new QFrame(g);
            // The name must end in "Panel", as in OP1ELCTimePanel: that is how
            // DecoderTypeSeriesChange knows to pass the enabled state on to the edit and spinner
            // inside.
            panel->setObjectName(prefix + QLatin1String(row.panel));
            panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            panel->setAutoFillBackground(true);
            panel->setBackgroundRole(QPalette::Base);
            panel->setGeometry(x, y, 97, 21);
            panel->setStatusTip(hint);
            auto *edit = new TimeEdit(*row.range, panel);
            edit->setObjectName(prefix + QLatin1String(row.field));
            // The edit ends at x = 3 + 76 = 79, where the spinner begins; the spinner ends at 95,
            // which leaves 2 of the panel's 97 pixels for the frame.
            edit->setGeometry(3, 3, 76, 15);
            edit->setStatusTip(hint);
            auto *upDown = new TimeUpDown(*row.range, panel);
            upDown->setObjectName(prefix + QLatin1String(row.field) + QStringLiteral("UpDown"));
            upDown->setGeometry(79, 2, 16, 16);
            for (QWidget *w : {static_cast<QWidget *>(upDown), static_cast<QWidget *>(upDown->UpButton()),
                               static_cast<QWidget *>(upDown->DownButton())})
                w->setStatusTip(hint);
            // The handler is given a plain QWidget. The cast back is valid because the widget
            // registered with it is this TimeEdit.
            main_.RegisterExitHandler(edit, [](QWidget *w) { return static_cast<TimeEdit *>(w)->Exit(); });
            // Row 3 is the ELC time and row 5 the DOTL time; the one time row left for the last
            // branch is 9, the two codes time.
            if (r == 3) {
                d.ELCTime = edit, d.ELCTimeUpDown = upDown, d.ELCTimePanel = panel;
            } else if (r == 5) {
                d.DOTLTime = edit, d.DOTLTimeUpDown = upDown, d.DOTLPanel = panel;
            } else {
                d.TwoCodesTime = edit, d.TwoCodesTimeUpDown = upDown, d.TwoCodesPanel = panel;
            }
        }
    }
}

void SettingsPanel::BuildSeries3Options()
{
    QGroupBox *g = main_.Series3GroupBox;
    // As in the door rows, the room is the next control's x less the caption's x and a 3 pixel
    // gap, here 119 - 8 - 3 = 108. If a control is moved, the room beside it has to be changed
    // too.
    label(g, QStringLiteral("DefaultCodeModeLabel"), QStringLiteral("Default Code Mode"), 8, 22, 119 - 8 - 3);
    label(g, QStringLiteral("MomentaryCodesCancelToggleLabel"),
          QStringLiteral("Momentary Codes Cancel Toggle"), 8, 46, 206 - 8 - 3);
    label(g, QStringLiteral("DTAInputtoDoorControlLabel"), QStringLiteral("DTA Input to Door Control"), 8, 70, 139 - 8 - 3);
    label(g, QStringLiteral("Series2CompatibilityLabel"), QStringLiteral("Series 2 Compatibility"), 8, 94, 206 - 8 - 3);
    // This memory label is kept in a member because DecoderTypeSeriesChange moves it when the list
    // beside it changes width; the other three stay where they are put.
    Memory90Label = label(g, QStringLiteral("Memory90Label"), QStringLiteral("(Mem 90)"), 119, 22, 46);
    label(g, QStringLiteral("Memory91Label"), QStringLiteral("(Mem 91)"), 206, 46, 46);
    label(g, QStringLiteral("Memory98Label"), QStringLiteral("(Mem 98)"), 139, 70, 46);
    label(g, QStringLiteral("Memory99Label"), QStringLiteral("(Mem 99)"), 206, 94, 46);

    // Starts with the two-entry version of the list. Its right edge is x = 166 + 184 = 350, the
    // same as that of the three lists below it (253 + 97 and 186 + 164).
    DefaultCodeMode = list(g, QStringLiteral("DefaultCodeMode"), toQt(DefaultCodeModeEntries2()),
                           QStringLiteral("Select the default mode for codes added via keypad"), 166, 20, 184);
    MomentaryCodesCancelToggle =
        list(g, QStringLiteral("MomentaryCodesCancelToggle"), DisabledEnabled,
             QStringLiteral("Enable/Disable momentary codes to cancel toggle operation"), 253, 44, 97);
    DTAInputtoDoorControl = list(g, QStringLiteral("DTAInputtoDoorControl"), DTAInputs,
                                 QStringLiteral("Select which doors are controlled by each DTA input"),
                                 186, 67, 164);
    Series2Compatibility = list(g, QStringLiteral("Series2Compatibility"), DisabledEnabled,
                                QStringLiteral("Enable/Disable Series 2 compatibility"), 253, 92, 97);
}

void SettingsPanel::SetTabOrder()
{
    // After the top row's ManagementCode: door 1 from its second row, all of door 2, then
    // door 1's first row, then the series-3 lists.
    const DoorControls &a = OP[0], &b = OP[1];
    const QWidget *order[] = {
        main_.ManagementCode, a.Egress, a.ELCType, a.ELCTime, a.DoorInput, a.DOTLTime,
        a.DoorForced, a.MinLockout, a.TwoCodesMode, a.TwoCodesTime, b.AutoRelock, b.Egress,
        b.ELCType, b.ELCTime, b.DoorInput, b.DOTLTime, b.DoorForced, b.MinLockout,
        b.TwoCodesMode, b.TwoCodesTime, a.AutoRelock, DefaultCodeMode,
        MomentaryCodesCancelToggle, DTAInputtoDoorControl, Series2Compatibility};
    // Each call puts one widget directly after its predecessor, so the chain has to be linked from
    // front to back. Qt takes non-const pointers here, hence the casts.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
}

void SettingsPanel::PairTimeFields()
{
    // Edit and spinner are told about each other, and then the spinner takes over the edit's
    // position. The edit is the source, so its value is the one that survives the pairing.
    for (DoorControls &d : OP) {
        const std::pair<TimeEdit *, TimeUpDown *> pairs[] = {
            {d.ELCTime, d.ELCTimeUpDown}, {d.DOTLTime, d.DOTLTimeUpDown},
            {d.TwoCodesTime, d.TwoCodesTimeUpDown}};
        for (auto [edit, upDown] : pairs) {
            edit->Associate(upDown);
            upDown->Associate(edit);
            upDown->SetPosition(edit->Position());
        }
    }
}

void SettingsPanel::SetDefaults()
{
    // A default-constructed DoorSettings supplies the values, so the defaults are kept in one
    // place: AutoRelock and DoorForced are 1, the other lists 0. The time fields, DecoderType and
    // DecoderSeries are left as they are.
    const DoorSettings defaults;
    for (DoorControls &d : OP) {
        d.AutoRelock->setCurrentIndex(defaults.AutoRelock);
        d.Egress->setCurrentIndex(defaults.Egress);
        d.ELCType->setCurrentIndex(defaults.ELCType);
        d.DoorInput->setCurrentIndex(defaults.DoorInput);
        d.DoorForced->setCurrentIndex(defaults.DoorForced);
        d.MinLockout->setCurrentIndex(defaults.MinLockout);
        d.TwoCodesMode->setCurrentIndex(defaults.TwoCodesMode);
    }
    DefaultCodeMode->setCurrentIndex(0);
    MomentaryCodesCancelToggle->setCurrentIndex(0);
    DTAInputtoDoorControl->setCurrentIndex(0);
    // Setting the index from code emits no activated signal, so this does not run
    // DecoderTypeSeriesChange.
    Series2Compatibility->setCurrentIndex(0);
    if (!main_.ManagementCode->text().isEmpty())
        main_.ManagementCode->clear();
}

void SettingsPanel::DecoderTypeSeriesChange(QObject *sender)
{
    // All inputs are collected before anything is changed, since the reloads further down can
    // clear the very selections that the rule needs to see.
    TypeRuleInput in;
    in.DecoderType = main_.DecoderType->currentIndex();
    in.DecoderSeries = main_.DecoderSeries->currentIndex();
    in.Series2Compatibility = Series2Compatibility->currentIndex();
    in.SenderIsDecoderSeries = sender == main_.DecoderSeries;
    in.OP1Egress = OP[0].Egress->currentIndex();
    in.OP2Egress = OP[1].Egress->currentIndex();
    in.DefaultCodeMode = DefaultCodeMode->currentIndex();
    // The qel:: prefix is required: without it the name would find this member function, which
    // hides the free function of the same name.
    const TypeRuleResult r = qel::DecoderTypeSeriesChange(in);

    // 1. What exists only for a two-door decoder, the code grid's door-2 column included
    //    (found by name: the grid builds it).
    main_.SetOP2MenuItem->menuAction()->setEnabled(r.TwoDoor);
    if (auto *heading = main_.findChild<QWidget *>(QStringLiteral("CodesDoor2Label")))
        heading->setEnabled(r.TwoDoor);
    Door2SettingsLabel->setEnabled(r.TwoDoor);
    for (QWidget *w : main_.CodesGroupBox->findChildren<QWidget *>())
        if (w->objectName().toLower().startsWith(QLatin1String("op2user")))
            w->setEnabled(r.TwoDoor);

    // 2. Series 1 has no settings to send.
    main_.OutputSettingsGroupBox->setEnabled(r.SettingsEnabled);
    main_.SendSettingsButton->setEnabled(r.SettingsEnabled);
    main_.SendButton->setEnabled(r.SettingsEnabled);

    // 3. The series-3 group and the revision letter.
    if (r.RevisionCleared)
        main_.DecoderRevisionLabel->clear();
    main_.DecoderRevisionLabel->setVisible(r.RevisionShown);
    main_.Series3GroupBox->setEnabled(r.Series3GroupEnabled);
    // In Qt a child of a disabled group stays disabled whatever is set on it, so these four states
    // take effect only while the group itself is enabled.
    Series2Compatibility->setEnabled(r.Series2CompatibilityEnabled);
    DefaultCodeMode->setEnabled(r.DefaultCodeModeEnabled);
    MomentaryCodesCancelToggle->setEnabled(r.MomentaryCodesCancelToggleEnabled);
    DTAInputtoDoorControl->setEnabled(r.DTAInputtoDoorControlEnabled);

    // 4. Entry lists and the number of users.
    const QStringList egress = toQt(r.EgressEntries);
    // The rule also returns the index to select in the new list, as an old index may have no
    // counterpart there.
    reload(OP[0].Egress, egress, r.OP1Egress);
    reload(OP[1].Egress, egress, r.OP2Egress);
    if (r.DefaultCodeModeReloaded) {
        reload(DefaultCodeMode, toQt(r.DefaultCodeModeEntries), r.DefaultCodeMode);
        // Only the left edge and width change; the list keeps its row and height, and the memory
        // label moves sideways with it.
        DefaultCodeMode->setGeometry(r.DefaultCodeModeLeft, DefaultCodeMode->y(),
                                     r.DefaultCodeModeWidth, DefaultCodeMode->height());
        Memory90Label->move(r.Memory90LabelLeft, Memory90Label->y());
    }
    // PlanUserImport uses only the slots below this count, so the decoder type chosen here also
    // limits what an import can fill.
    main_.Users.ActiveUserCount = r.ActiveUserCount;

    // 5. Only active users can be scrolled into view.
    if (auto *bar = main_.findChild<QScrollBar *>(QStringLiteral("CodesScrollBar")))
        bar->setMaximum(r.ScrollMaximum);

    // 6. Door controls follow the group, door 2 also the type; a time panel's edit and
    //    spinner follow their panel.
    for (QWidget *w : main_.OutputSettingsGroupBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Row captions such as ELCTimeLabel and the door headings carry neither prefix and are
        // passed over. Only direct children of the group are visited, so the edit and spinner are
        // reached through their panel: OP2ELCTimePanel hands its state to OP2ELCTime and
        // OP2ELCTimeUpDown.
        const QString name = w->objectName();
        bool state;
        if (name.startsWith(QLatin1String("OP2")))
            state = r.Door2ControlsEnabled;
        else if (name.startsWith(QLatin1String("OP1")))
            state = r.Door1ControlsEnabled;
        else
            continue;
        w->setEnabled(state);
        if (name.toLower().endsWith(QLatin1String("panel")))
            for (QWidget *inner : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                inner->setEnabled(state);
    }
}

DecoderSettings SettingsPanel::Read() const
{
    // Disabled controls are read like the rest, so door 2's values are included even for a
    // one-door decoder. A list with nothing selected gives -1.
    DecoderSettings s;
    for (std::size_t door = 0; door < 2; ++door) {
        const DoorControls &d = OP[door];
        DoorSettings &o = s.OP[door];
        o.AutoRelock = d.AutoRelock->currentIndex();
        o.Egress = d.Egress->currentIndex();
        o.ELCType = d.ELCType->currentIndex();
        o.ELCTime = timeValue(d.ELCTime);
        o.DoorInput = d.DoorInput->currentIndex();
        o.DOTLTime = timeValue(d.DOTLTime);
        o.DoorForced = d.DoorForced->currentIndex();
        o.MinLockout = d.MinLockout->currentIndex();
        o.TwoCodesMode = d.TwoCodesMode->currentIndex();
        o.TwoCodesTime = timeValue(d.TwoCodesTime);
    }
    s.DefaultCodeMode = DefaultCodeMode->currentIndex();
    s.MomentaryCodesCancelToggle = MomentaryCodesCancelToggle->currentIndex();
    s.DTAInputtoDoorControl = DTAInputtoDoorControl->currentIndex();
    s.Series2Compatibility = Series2Compatibility->currentIndex();
    // One byte per character in Latin-1, the same encoding Write uses, so the code survives being
    // written and read back.
    s.ManagementCode = main_.ManagementCode->text().toLatin1().toStdString();
    s.DecoderType = main_.DecoderType->currentIndex();
    s.DecoderSeries = main_.DecoderSeries->currentIndex();
    return s;
}

void SettingsPanel::Write(const DecoderSettings &s)
{
    // These three lists come first because they are inputs to the rule that decides which entries
    // the other lists hold.
    select(main_.DecoderType, s.DecoderType);
    select(main_.DecoderSeries, s.DecoderSeries);
    select(Series2Compatibility, s.Series2Compatibility);
    // Called by hand because selecting from code does not trigger it. It must come before the
    // selections below: with the two-entry Egress list still loaded, a stored index of 3 would be
    // shown as nothing selected. Passing DecoderType as the sender keeps the rule from treating
    // this as a change of series made by the user.
    DecoderTypeSeriesChange(main_.DecoderType);

    for (std::size_t door = 0; door < 2; ++door) {
        const DoorControls &d = OP[door];
        const DoorSettings &o = s.OP[door];
        select(d.AutoRelock, o.AutoRelock);
        select(d.Egress, o.Egress);
        select(d.ELCType, o.ELCType);
        d.ELCTime->setText(QString::number(o.ELCTime));
        select(d.DoorInput, o.DoorInput);
        d.DOTLTime->setText(QString::number(o.DOTLTime));
        select(d.DoorForced, o.DoorForced);
        select(d.MinLockout, o.MinLockout);
        select(d.TwoCodesMode, o.TwoCodesMode);
        d.TwoCodesTime->setText(QString::number(o.TwoCodesTime));
    }
    // This replaces the index that the rule call above may have selected, now that the list holds
    // the entries for this decoder.
    select(DefaultCodeMode, s.DefaultCodeMode);
    select(MomentaryCodesCancelToggle, s.MomentaryCodesCancelToggle);
    select(DTAInputtoDoorControl, s.DTAInputtoDoorControl);
    main_.ManagementCode->setText(QString::fromLatin1(s.ManagementCode));
}

} // namespace qel
