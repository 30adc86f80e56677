#pragma once
// TBatchAdd: the choices of a run of sequential codes (first user, number of codes, start
// code, base, output modes). The run itself is written by CodeCommands after OK.
#include <QDialog>
#include <QLineEdit>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qel {

class MainWindow;
class NumberEdit;
class UpDown;

class StartCodeField;
struct RunOutcome;
class UserTable;

// The messages that follow a Batch Add or Bulk Add run, one after the other.
void ShowRunMessages(const RunOutcome &run);

struct OccupiedUsers;
// Asks before a run replaces the codes of occupied users (Yes, No; default No); true when the
// run may go ahead (nothing to replace, or Yes).
bool ConfirmReplacing(const QString &title, const OccupiedUsers &occupied);

class TBatchAdd : public QDialog {
    Q_OBJECT
public:
    // activeUserCount bounds the spinners; twoDoor enables the output-2 list.
    TBatchAdd(int activeUserCount, bool twoDoor, QWidget *parent = nullptr);
    ~TBatchAdd() override;

    // The start code field's own remembered state: the last accepted start code and the
    // selection last recorded by one of the dialog's three edits. The text is kept from one
    // opening to the next.
    struct EditState {
        QString Text;
        int SelStart = 0;
        int SelLength = 0;
    };
    static EditState &Remembered();
    static const char *PresetStartCode;

    // Results, read after OK.
    int StartUser() const;
    int CodeCount() const;
    QString StartCode() const;
    bool Base12() const;
    int Output1Mode() const;
    int Output2Mode() const;

    void UserNoEditExit();
    void NoCodesEditExit();
    void NoCodesUpDownMouseDown();
    void UserNoUpDownMouseDown();
    void StartCodeEditChange();
    void StartCodeEditExit(QWidget *next);
    void EditEnter(QWidget *edit);
    void OKButtonEnter();
    void OKButtonClick();
    void HelpButtonClick();

    // Starts at the first empty user of users and asks, when OK is pressed, before the run
    // replaces codes they hold (No keeps the dialog open).
    void AskBeforeReplacing(const UserTable &users);

    QLabel *UserNoLabel, *NoCodesLabel, *StartCodeLabel, *Output1Label, *Output2Label;
    NumberEdit *UserNoEdit, *NoCodesEdit;
    UpDown *UserNoUpDown, *NoCodesUpDown;
    StartCodeField *StartCodeEdit;
    QCheckBox *Base12CheckBox;
    QComboBox *Output1ComboBox, *Output2ComboBox;
    QPushButton *HelpButton, *CancelButton, *OKButton;

private:
    void FocusChanged(QWidget *old, QWidget *now);
    void BoundNoCodes();
    void FocusStartCode();
    bool StartCodePasses() const;

    int activeUserCount_;
    const UserTable *users_ = nullptr;
};

// The start code edit: keypad characters only; a change that brings in anything else is
// undone to the last accepted text and selection.
class StartCodeField : public QLineEdit {
    Q_OBJECT
public:
    explicit StartCodeField(QWidget *parent);
    void RecordSelection();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void Change();
    bool restoring_ = false;
};

} // namespace qel
