// The "Command Center" page: the chart of sensed values, channel and LED
// switching, the sense controls and the per-channel fault summary.
#pragma once

#include <chrono>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include "board/SenseSample.h"
#include "board/BoardController.h"
#include "model/SenseCsv.h"
#include "model/SenseHistory.h"
#include "model/SenseRecording.h"
#include "model/VardenConfiguration.h"
#include "ui/WindowFrame.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QImage;
class QLabel;
class QLineEdit;
class QPixmap;
class QSplineSeries;
class QValueAxis;

namespace krv610h38configurator {

class CheckedListBox;
class PictureBox;
class SenseTraceItem;

class CommandCenterPage : public virtual WindowFrame {
public:
    // ---- Channel and LED switching (ui/SwitchingView.cpp) ----
    // Item-check notifications arrive before the item changes: newChecked is the new state.
    void checkedListBox1_ItemCheck(int index, bool newChecked);
    void updateEnable(uint8_t addr, int index, bool newChecked);
    void toggleAllChannelsBox_CheckedChanged();
    void ledToggleBoxGroup_ItemCheck(int index, bool newChecked);
    void toggleAllLEDChannelsBox_CheckedChanged();
    // The switching lists as image says.
    void showSwitchState(const VardenRegisters& image);

    // ---- Sensing and chart (ui/SenseView.cpp) ----
    void updateCurrentSenseGUI(sHSSReceiveTransaction cmd);
    // One sample of the sense stream on the labels and the chart, in the
    // unit the page shows. Any thread; waits for the window thread.
    void showSenseSample(const SenseSample& sample);
    void senseChannelBox_ItemCheck(int index, bool newChecked);
    void senseChannelAll_CheckedChanged();
    void senseSourceSelBox_SelectedIndexChanged();
    // Puts the samples held on the chart: the spline series while they can
    // show them, the trace item beyond that.
    void showSenseHistory();

    // ---- Sense data out (ui/SenseExport.cpp) ----
    // File > "Export Sense Data...": every sample held as CSV, shown channels only.
    void exportSenseDataMenuItem_Click();
    // File > "Save Chart Image...": the chart as PNG at twice its size on screen.
    void saveChartImageMenuItem_Click();
    // The whole chart (title, axes, legend, curves) drawn anew at twice its
    // size on screen: two pixels of the picture to each of the widget's
    // logical pixels, whatever the screen's own ratio.
    QImage chartPicture() const;
    // File > "Record Sense Data...": every sample from now on into a CSV
    // file, until the same item, now "Stop Recording", is chosen again.
    void recordSenseDataMenuItem_Click();
    // Ends the recording that runs, if any: the file is finished and the
    // item offers a new recording. why, when given, is logged.
    void stopSenseRecording(const QString& why);
    // What the window's sense files say about themselves; started is the
    // moment their "seconds" column counts from.
    SenseCsvMetadata senseCsvMetadata(std::chrono::system_clock::time_point started);

    // ---- Fault summary ----
    void showChannelFaults(uint8_t channelFaultBits) override;
    // Shared by the four summary pictures: they lead to the page with the detail.
    void faultBox1_Click_1();

    uint8_t curDataFormat = 0;
    QString curSenseUnit = QStringLiteral("A");

    // ---- Controls (objectName = member name) ----
    QChartView* senseChart = nullptr;
    QChart* chart = nullptr;
    std::array<QSplineSeries*, 4> senseSeries{};
    QCategoryAxis* chartAxisX = nullptr;
    QValueAxis* chartAxisY = nullptr;
    // Every sample the chart holds, with its time; the series and the trace
    // item draw from it, the export writes it.
    SenseHistory senseHistory;
    SenseTraceItem* senseTrace = nullptr;   // owned by the chart
    // The recording that runs, with where it goes; null while none does.
    std::unique_ptr<SenseRecording> senseRecording;
    QString senseRecordingPath;
    uint64_t senseRecordingNumber = 0;   // tells a late problem report from the recording it was about
    QGroupBox* groupBox1 = nullptr;
    QGroupBox* groupBox2 = nullptr;
    QGroupBox* groupBox3 = nullptr;
    QLabel* label5 = nullptr;
    QCheckBox* toggleAllChannelsBox = nullptr;
    CheckedListBox* chanEnableBoxGroup = nullptr;
    QLabel* label4 = nullptr;
    QCheckBox* toggleAllLEDChannelsBox = nullptr;
    CheckedListBox* ledToggleBoxGroup = nullptr;
    QLabel* label2 = nullptr;
    QComboBox* senseSourceSelBox = nullptr;
    QLabel* label3 = nullptr;
    QLineEdit* maxSamplesBox = nullptr;
    QLabel* label6 = nullptr;
    QCheckBox* senseChannelAll = nullptr;
    CheckedListBox* senseChannelBox = nullptr;
    QLabel *label7 = nullptr, *label9 = nullptr, *label11 = nullptr, *label13 = nullptr;
    QLabel *channelOneFaultLabel = nullptr, *channelTwoFaultLabel = nullptr,
           *channelThreeFaultLabel = nullptr, *channelFourFaultLabel = nullptr;
    PictureBox *faultBox1 = nullptr, *faultBox2 = nullptr, *faultBox3 = nullptr, *faultBox4 = nullptr;
    QLabel *channelOneLabel = nullptr, *channelTwoLabel = nullptr, *channelThreeLabel = nullptr,
           *channelFourLabel = nullptr;

protected:
    // Not defaulted: that one would be deleted, the frame having no default
    // constructor (the window makes the frame).
    CommandCenterPage() {}
    // A recording still running is closed without waiting on its file.
    ~CommandCenterPage() override;

    // Into tabPage1; green is the indicator picture until the decoded ones come.
    void buildCommandCenter(const QPixmap& green);
    void wireCommandCenter();
    // The value axis from 0 to maximum, its ticks at 1-2-5 steps.
    void setValueAxisRange(double maximum);
    // The time scale's seconds for the samples held, in the user's number
    // format; once per sample.
    void placeChartTicks();
    // When the time axis's categories were last laid out (placeChartTicks).
    std::chrono::steady_clock::time_point timeTicksLaidOut;

private:
    // On the window thread, after the writer met a problem with recording `number`.
    void senseRecordingFailed(uint64_t number);
};

}  // namespace krv610h38configurator
