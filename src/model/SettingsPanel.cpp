#include "model/SettingsPanel.h"

#include "app/MainWindow.h"

namespace qel {

SettingsPanel::SettingsPanel(MainWindow &main) : QObject(&main), main_(main) {}

void SettingsPanel::PairTimeFields() {}
void SettingsPanel::SetDefaults() {}
void SettingsPanel::DecoderTypeSeriesChange(QObject *) {}
DecoderSettings SettingsPanel::Read() const { return {}; }
void SettingsPanel::Write(const DecoderSettings &) {}

} // namespace qel
