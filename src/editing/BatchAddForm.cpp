/*
 * Runs the dialog that collects a start user, a number of codes, a start code and output modes for
 * adding a run of users. FocusChanged drives the checking: it calls the exit handler of the field
 * being left, then the enter handler of the one being entered, and a bad start code pulls the
 * focus back. The spinners hold the numeric positions and limits, and the start user limits how
 * many codes fit. Remembered holds the last accepted start code and selection, which
 * StartCodeField uses to undo bad input. The caller reads the accessors once OKButtonClick has
 * accepted.
 */
#include "editing/BatchAddForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/FormControls.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/BatchAddUpDown.h"
#include "editing/BatchSequence.h"
#include "model/UserTable.h"

namespace qel {

const char *TBatchAdd::PresetStartCode = "1000";

// One state for the whole program run, shared by successive dialogs: a new dialog opens with the
// start code last accepted by the field, even if the earlier dialog was cancelled. The preset
// applies just to the first use.
TBatchAdd::EditState &TBatchAdd::Remembered()
{
    static EditState state{QString::fromLatin1(PresetStartCode), 0, 0};
    return state;
}

void ShowRunMessages(const RunOutcome &run)
{
    for (const RunMessage &m : RunMessages(run))
        ShowMessageDialog(QString::fromStdString(m.Title), QString::fromStdString(m.Text), QStringLiteral("OK"),
                          m.Icon, 1);
}

using form::dialogButton;
using form::outputList;
using form::place;

TBatchAdd::TBatchAdd(int activeUserCount, bool twoDoor, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      activeUserCount_(activeUserCount)
{
    setObjectName(QStringLiteral("BatchAdd"));
    setWindowTitle(QStringLiteral("Batch Add"));
    form::noMinimiseMaximise(this);
    if (parent)
        setFont(parent->font());
    setFixedSize(265, 222);

    UserNoLabel = place(new QLabel(QStringLiteral("Start at &User No"), this), "UserNoLabel", 12, 15, 110, 13);
    UserNoUpDown = place(new UpDown(this), "UserNoUpDown", 173, 11, 15, 21);
    UserNoEdit = place(new NumberEdit(UserNoUpDown, true, this), "UserNoEdit", 128, 11, 45, 21);
    NoCodesLabel = place(new QLabel(QStringLiteral("&No codes to add"), this), "NoCodesLabel", 12, 43, 110, 13);
    NoCodesUpDown = place(new UpDown(this), "NoCodesUpDown", 173, 39, 15, 21);
    NoCodesEdit = place(new NumberEdit(NoCodesUpDown, true, this), "NoCodesEdit", 128, 39, 45, 21);
    StartCodeLabel = place(new QLabel(QStringLiteral("Start with &Code"), this), "StartCodeLabel", 12, 71, 110, 13);
    StartCodeEdit = place(new StartCodeField(this), "StartCodeEdit", 128, 67, 76, 21);
    Base12CheckBox = place(new QCheckBox(QStringLiteral("Use Base 12 Codes (include * and #)"), this),
                           "Base12CheckBox", 12, 96, 241, 17);
    Output1Label = place(new QLabel(QStringLiteral("Output &1"), this), "Output1Label", 12, 127, 110, 13);
    Output1ComboBox = outputList(this, "Output1ComboBox", 128, 123);
    Output2Label = place(new QLabel(QStringLiteral("Output &2"), this), "Output2Label", 12, 155, 110, 13);
    Output2ComboBox = outputList(this, "Output2ComboBox", 128, 151);
    HelpButton = dialogButton(this, "HelpButton", QStringLiteral("&Help"), 12, 187);
    CancelButton = dialogButton(this, "CancelButton", QStringLiteral("&Cancel"), 95, 187);
    OKButton = dialogButton(this, "OKButton", QStringLiteral("&OK"), 178, 187);
    OKButton->setDefault(true);

    UserNoLabel->setBuddy(UserNoEdit);
    NoCodesLabel->setBuddy(NoCodesEdit);
    StartCodeLabel->setBuddy(StartCodeEdit);
    Output1Label->setBuddy(Output1ComboBox);
    Output2Label->setBuddy(Output2ComboBox);
    // With one door the second output list stays visible but disabled; Output2Mode still returns
    // its current index.
    Output2Label->setEnabled(twoDoor);
    Output2ComboBox->setEnabled(twoDoor);

    setTabOrder(UserNoEdit, NoCodesEdit);
    setTabOrder(NoCodesEdit, StartCodeEdit);
    setTabOrder(StartCodeEdit, Base12CheckBox);
    setTabOrder(Base12CheckBox, HelpButton);
    setTabOrder(HelpButton, CancelButton);
    setTabOrder(CancelButton, OKButton);
    setTabOrder(OKButton, Output1ComboBox);
    setTabOrder(Output1ComboBox, Output2ComboBox);

    // Initial values; the spinners bound the edits from here on.
    const int active = std::max(activeUserCount_, 1);
    // User positions count from 0, so 100 active users give 0 to 99. The floor of 1 on active
    // keeps the upper end at 0, not -1, when there are no active users.
    UserNoUpDown->SetRange(0, active - 1);
    NoCodesUpDown->SetRange(0, activeUserCount_);
    UserNoEdit->setText(QStringLiteral("0"));
    NoCodesEdit->setText(QStringLiteral("0"));
    BoundNoCodes();
    StartCodeEdit->setText(Remembered().Text);

    auto record = [](int start, int length) {
        Remembered().SelStart = start;
        Remembered().SelLength = length;
    };
    // The number fields write their selection into the same record as the start code field. That
    // is harmless to the undo because EditEnter records the start code field's own selection again
    // when it gets the focus.
    UserNoEdit->OnRecordSelection = record;
    NoCodesEdit->OnRecordSelection = record;

    // Press and release lead to the same handler, so the field is rewritten from the spinner's
    // position at both moments.
    connect(UserNoUpDown, &UpDown::MouseDown, this, &TBatchAdd::UserNoUpDownMouseDown);
    connect(UserNoUpDown, &UpDown::MouseUp, this, &TBatchAdd::UserNoUpDownMouseDown);
    connect(NoCodesUpDown, &UpDown::MouseDown, this, &TBatchAdd::NoCodesUpDownMouseDown);
    connect(NoCodesUpDown, &UpDown::MouseUp, this, &TBatchAdd::NoCodesUpDownMouseDown);
    connect(OKButton, &QPushButton::clicked, this, &TBatchAdd::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, &TBatchAdd::HelpButtonClick);
    connect(qApp, &QApplication::focusChanged, this, &TBatchAdd::FocusChanged);
}

TBatchAdd::~TBatchAdd()
{
    // The signal comes from the application, and the child widgets are destroyed in the base
    // destructor, after this class's part is gone. A focus move during that teardown would
    // otherwise still call FocusChanged.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

int TBatchAdd::StartUser() const { return UserNoEdit->Value(); }
int TBatchAdd::CodeCount() const { return NoCodesEdit->Value(); }
QString TBatchAdd::StartCode() const { return StartCodeEdit->text(); }
bool TBatchAdd::Base12() const { return Base12CheckBox->isChecked(); }
int TBatchAdd::Output1Mode() const { return Output1ComboBox->currentIndex(); }
int TBatchAdd::Output2Mode() const { return Output2ComboBox->currentIndex(); }

// Empty text gets no test of its own here. StartCodeEditExit and OKButtonClick add one, while
// EditEnter and OKButtonEnter go by this result alone.
bool TBatchAdd::StartCodePasses() const
{
    return IsValidCode(StartCodeEdit->text().toLatin1().toStdString());
}

// The dialog is the context object of the queued call, so the call is dropped if the dialog is
// destroyed before it runs.
void TBatchAdd::FocusStartCode()
{
    // After the focus change in progress has finished, so a button pressed on the way
    // loses its press and does not click.
    QMetaObject::invokeMethod(
        this, [this] { StartCodeEdit->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// Bound of the number of codes by the start user: at most the slots from it to the last.
void TBatchAdd::BoundNoCodes()
{
    // With 100 active users and a start at 95, room is 5: a position of 8 is first lowered to 5,
    // then the range becomes 0 to 5.
    const int room = activeUserCount_ - UserNoUpDown->Position();
    if (NoCodesUpDown->Position() > room)
        NoCodesUpDown->SetPosition(room);
    NoCodesUpDown->SetRange(0, room);
}

void TBatchAdd::UserNoEditExit()
{
    // The order counts: the start user is settled first, the bound is worked out from its
    // position, and the number of codes is then handled again under the new range.
    UserNoEdit->ShowPosition();
    BoundNoCodes();
    NoCodesEdit->EditChange();
}

void TBatchAdd::NoCodesEditExit() { NoCodesEdit->ShowPosition(); }

void TBatchAdd::UserNoUpDownMouseDown() { UserNoEdit->ShowPosition(); }

void TBatchAdd::NoCodesUpDownMouseDown()
{
    BoundNoCodes();
    NoCodesEdit->ShowPosition();
}

void TBatchAdd::StartCodeEditExit(QWidget *next)
{
    // Cancel has to work with a bad or empty code in the field, so leaving towards it is not
    // checked.
    if (next == CancelButton)
        return;
    if (!StartCodePasses() || StartCodeEdit->text().isEmpty()) {
        // Pulling the focus back costs the Help button its click, so the help is opened from here
        // instead.
        if (next == HelpButton)
            HelpButtonClick();
        FocusStartCode();
    }
}

void TBatchAdd::EditEnter(QWidget *edit)
{
    // The cast relies on FocusChanged passing just the three edit fields, of which the other two
    // are NumberEdits.
    if (edit == StartCodeEdit)
        StartCodeEdit->RecordSelection();
    else
        static_cast<NumberEdit *>(edit)->RecordSelection();
    if (!StartCodePasses())
        FocusStartCode();
}

void TBatchAdd::OKButtonEnter()
{
    if (!StartCodePasses())
        FocusStartCode();
}

void TBatchAdd::OKButtonClick()
{
    // Enter can trigger the default button without moving the focus, so the exit checks may not
    // have run and are repeated here.
    if (!StartCodePasses() || StartCodeEdit->text().isEmpty()) {
        StartCodeEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Without a table from AskBeforeReplacing no question is asked. If the user declines, the
    // dialog stays open with the start user selected, ready for another number.
    if (users_ && !ConfirmReplacing(windowTitle(), OccupiedInRun(*users_, StartUser(), CodeCount()))) {
        UserNoEdit->setFocus(Qt::OtherFocusReason);
        UserNoEdit->selectAll();
        return;
    }
    accept();
}

void TBatchAdd::AskBeforeReplacing(const UserTable &users)
{
    // Just the address is kept, so the table must outlive this dialog's use of it. OKButtonClick
    // looks at its contents at the time of the click.
    users_ = &users;
    UserNoEdit->setText(QString::number(FirstEmptyUser(users)));
    // Runs the exit step by hand, since setting the text moves no focus; the number of codes is
    // thereby bounded from the new start user.
    UserNoEditExit();
}

bool ConfirmReplacing(const QString &title, const OccupiedUsers &occupied)
{
    const std::string question = ReplaceCodesQuestion(occupied);
    // An empty question means nothing needs confirming and counts as consent, with no dialog
    // shown. Otherwise a result of 1 is the sole yes.
    return question.empty() || ShowMessageDialog(title, QString::fromStdString(question),
                                                  QStringLiteral("Yes\r\nNo"), IconQuestion, 2) == 1;
}

void TBatchAdd::HelpButtonClick()
{
    if (Main)
        Main->ShowHelpTopic(QStringLiteral("BatchAdd.htm"));
}

void TBatchAdd::FocusChanged(QWidget *old, QWidget *now)
{
    // Only moves inside this dialog count: a message box or another window taking the focus
    // leaves no field.
    if (!now || now->window() != this)
        return;
    if (old == StartCodeEdit) {
        StartCodeEditExit(now);
        // The exit handler has already queued the focus back to the start code. Going on would let
        // the entered field record its selection and queue the same return again.
        if (now != CancelButton && (!StartCodePasses() || StartCodeEdit->text().isEmpty()))
            return;
    } else if (old == UserNoEdit) {
        UserNoEditExit();
    } else if (old == NoCodesEdit) {
        NoCodesEditExit();
    }
    if (now == UserNoEdit || now == NoCodesEdit || now == StartCodeEdit)
        EditEnter(now);
    else if (now == OKButton)
        OKButtonEnter();
}

// ---- the start code field --------------------------------------------------------------

StartCodeField::StartCodeField(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(MaxCodeLength);
    // textChanged also fires for setText, not just for typing, which is why Change needs
    // restoring_ while it puts text back.
    connect(this, &QLineEdit::textChanged, this, &StartCodeField::Change);
}

void StartCodeField::RecordSelection()
{
    const int length = static_cast<int>(selectedText().size());
    // Without a selection selectionStart gives -1, so the cursor position is stored. In "1000",
    // selecting the last two digits records 2 and 2; a bare cursor after the first digit records 1
    // and 0.
    TBatchAdd::Remembered().SelStart = length ? selectionStart() : cursorPosition();
    TBatchAdd::Remembered().SelLength = length;
}

void StartCodeField::Change()
{
    if (restoring_)
        return;
    const QString t = text();
    const QByteArray latin = t.toLatin1();
    // Characters outside Latin-1 are replaced during conversion, so the round trip must give the
    // same text back before the code characters are checked. This also covers text that comes
    // without typing, such as a paste from the context menu.
    const bool plain = latin.size() == t.size() && QString::fromLatin1(latin) == t;
    if (plain && HasOnlyCodeCharacters(latin.toStdString())) {
        TBatchAdd::Remembered().Text = t;
        RecordSelection();
        return;
    }
    // Anything else is undone, with this handler asleep meanwhile.
    restoring_ = true;
    const TBatchAdd::EditState s = TBatchAdd::Remembered();
    // Setting the text moves the cursor, so the selection is put back afterwards. Pasting "x" at
    // position 2 of "1000" gives "10x00", which returns to "1000" with the cursor at 2.
    setText(s.Text);
    if (s.SelLength > 0)
        setSelection(s.SelStart, s.SelLength);
    else
        setCursorPosition(s.SelStart);
    restoring_ = false;
}

void StartCodeField::keyPressEvent(QKeyEvent *e)
{
    const QString t = e->text();
    if (!IsDialogKey(e->key()) && !t.isEmpty() && e->key() != Qt::Key_Backspace) {
        const QChar c = t.size() == 1 ? t[0] : QChar();
        const bool keypad = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') ||
                            c == QLatin1Char('#');
        // Other characters are swallowed and marked as accepted, so they do not travel on to the
        // dialog. Keys without text and Backspace go to the base class, and * and # are taken
        // whatever the Base 12 box says.
        if (!keypad) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void StartCodeField::keyReleaseEvent(QKeyEvent *e)
{
    QLineEdit::keyReleaseEvent(e);
    // Recorded after the base class has handled the event. Arrow keys and the mouse move the
    // cursor without changing the text, so Change alone would leave an outdated position for the
    // undo.
    RecordSelection();
}

void StartCodeField::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    RecordSelection();
}

void StartCodeField::mouseMoveEvent(QMouseEvent *e)
{
    QLineEdit::mouseMoveEvent(e);
    RecordSelection();
}

} // namespace qel
