#pragma once
// The Output Settings and Series 3 Options groups: the decoder settings as controls.
#include <QObject>
#include <array>

#include "model/DecoderSettings.h"

class QComboBox;
class QFrame;
class QLabel;

namespace qel {

class MainWindow;
class TimeEdit;
class TimeUpDown;

class SettingsPanel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPanel(MainWindow &main);

    void PairTimeFields();
    void SetDefaults();
    // The type/series/compatibility rule applied to the window; sender as the change's source.
    void DecoderTypeSeriesChange(QObject *sender);

    // The controls read into a settings record. A time field reads as the number in its
    // edit (its spinner position while the edit is empty).
    DecoderSettings Read() const;
    // The record shown in the controls: type, series and compatibility first, then the rule
    // (with DecoderType as sender) so that the entry lists fit them, then every other field.
    // A list value the loaded entries cannot show selects nothing; a time is written as text
    // and so clamped into its range.
    void Write(const DecoderSettings &settings);

    // One door's controls: OP[0] the OP1... row, OP[1] the OP2... row.
    struct DoorControls {
        QComboBox *AutoRelock = nullptr, *Egress = nullptr, *ELCType = nullptr,
                  *DoorInput = nullptr, *DoorForced = nullptr, *MinLockout = nullptr,
                  *TwoCodesMode = nullptr;
        TimeEdit *ELCTime = nullptr, *DOTLTime = nullptr, *TwoCodesTime = nullptr;
        TimeUpDown *ELCTimeUpDown = nullptr, *DOTLTimeUpDown = nullptr,
                   *TwoCodesTimeUpDown = nullptr;
        QFrame *ELCTimePanel = nullptr, *DOTLPanel = nullptr, *TwoCodesPanel = nullptr;
    };
    std::array<DoorControls, 2> OP{};
    QLabel *Door1SettingsLabel = nullptr, *Door2SettingsLabel = nullptr;
    QComboBox *DefaultCodeMode = nullptr, *MomentaryCodesCancelToggle = nullptr,
              *DTAInputtoDoorControl = nullptr, *Series2Compatibility = nullptr;
    QLabel *Memory90Label = nullptr;

private:
    void BuildOutputSettings();
    void BuildSeries3Options();
    void SetTabOrder();

    MainWindow &main_;
};

} // namespace qel
