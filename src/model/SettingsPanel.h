#pragma once
// The Output Settings and Series 3 Options groups: the decoder settings as controls.
#include <QObject>

#include "model/DecoderSettings.h"

namespace qel {

class MainWindow;

class SettingsPanel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPanel(MainWindow &main);

    void PairTimeFields();
    void SetDefaults();
    // The type/series/compatibility rule applied to the window; sender as the change's source.
    void DecoderTypeSeriesChange(QObject *sender);

    // The controls read into, and written from, a settings record.
    DecoderSettings Read() const;
    void Write(const DecoderSettings &settings);

private:
    MainWindow &main_;
};

} // namespace qel
