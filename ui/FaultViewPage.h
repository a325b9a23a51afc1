// The "Fault View" page: an indicator per fault source of the selected
// chip, the details of the one chosen (the board keeps the statistics and
// logs the edges) and how the faults are read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/HSSFault.h"
#include "model/VardenConfiguration.h"
#include "ui/WindowFrame.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPixmap;
class QPushButton;

namespace krv610h38configurator {

class PictureBox;

class FaultViewPage : public virtual WindowFrame {
public:
    // Applies curConfig's fault block to the records and shows it; off the
    // window thread, the selected chip's image as it is once there.
    void updateFaultGuiFromConfig(VardenConfiguration curConfig);
    // Paints the selected chip's summary and the indicators of the sources that changed.
    void showFaults(const VardenRegisters& block, const std::vector<FaultChange>& changes);
    void handleFaultClick(const HSSFault& fault);
    // The one handler of the thirty-five indicators (connected by walking the fault sources).
    void faultIndicatorClicked(std::string_view indicatorName);
    void resetStatButton_Click();
    void clearAllStatsButton_Click();
    void faultUpdateStatus_SelectedIndexChanged();
    void manualUpdateButton_Click();

    // A copy of the fault record with that field name ("porFault"), as it is now.
    HSSFault faultRecord(std::string_view field) const { return board->faultRecord(field); }
    int curFaultIndex = 0;                      // the record the details panel shows
    // The indicator of each fault source (FAULT_SOURCES order), looked up by
    // name on first use: a search of the whole window per indicator at
    // every poll was most of what an idle window cost.
    std::array<PictureBox*, 35> faultIndicators{};
    PictureBox* faultIndicator(int sourceIndex);

    // ---- Controls (objectName = member name) ----
    QGroupBox* groupBox8 = nullptr;
    QGroupBox* groupBox10 = nullptr;
    QGroupBox* groupBox9 = nullptr;
    PictureBox *porFaultBox = nullptr, *thermalFaultBox = nullptr, *spiFaultBox = nullptr,
               *wdtFaultBox = nullptr, *vddUVFaultBox = nullptr, *uvWarnBox = nullptr,
               *uvFaultBox = nullptr, *shtsFaultBoxCh1 = nullptr, *shtsFaultBoxCh2 = nullptr,
               *shtsFaultBoxCh3 = nullptr, *shtsFaultBoxCh4 = nullptr, *wbOffFaultCh1 = nullptr,
               *wbOffFaultCh2 = nullptr, *wbOffFaultCh3 = nullptr, *wbOffFaultCh4 = nullptr,
               *wbOnFaultCh1 = nullptr, *wbOnFaultCh2 = nullptr, *wbOnFaultCh3 = nullptr,
               *wbOnFaultCh4 = nullptr, *ilimFaultBoxCh1 = nullptr, *ilimFaultBoxCh2 = nullptr,
               *ilimFaultBoxCh3 = nullptr, *ilimFaultBoxCh4 = nullptr, *tsdFaultBoxCh1 = nullptr,
               *tsdFaultBoxCh2 = nullptr, *tsdFaultBoxCh3 = nullptr, *tsdFaultBoxCh4 = nullptr,
               *tWarnBoxCh1 = nullptr, *tWarnBoxCh2 = nullptr, *tWarnBoxCh3 = nullptr,
               *tWarnBoxCh4 = nullptr, *rvsrBoxCh1 = nullptr, *rvsrBoxCh2 = nullptr,
               *rvsrBoxCh3 = nullptr, *rvsrBoxCh4 = nullptr;
    QLabel* faultNameLabel = nullptr;
    QLabel* label66 = nullptr;
    QLabel* faultDescriptionLabel = nullptr;
    QLabel* label71 = nullptr;
    QLabel* currentFaultLabelStatus = nullptr;
    QLabel* label65 = nullptr;
    QLabel* numberFaultLabel = nullptr;
    QLabel* label67 = nullptr;
    QLabel* dateFaultLabel = nullptr;
    QPushButton* resetStatButton = nullptr;
    QLabel* label46 = nullptr;
    QComboBox* faultUpdateStatus = nullptr;
    QPushButton* manualUpdateButton = nullptr;
    QPushButton* clearAllStatsButton = nullptr;

protected:
    FaultViewPage();
    ~FaultViewPage() override = default;

    // Into tabPage5; green is the indicator picture until the decoded ones come.
    void buildFaultView(const QPixmap& green);
    void wireFaultView();
};

}  // namespace krv610h38configurator
