#include "gui/ctrls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/formats/stimulus_file.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/plots/graphplot.h"
#include "core/replay/run_record.h"
#include "gui/accuracy_window.h"
#include "gui/app.h"
#include "gui/approxSD.h"
#include "gui/characteristics_window.h"
#include "gui/control_window_host.h"
#include "gui/examples_menu.h"
#include "gui/file_exports.h"
#include "gui/gauges_dialog.h"
#include "gui/graph_window.h"
#include "gui/help_menu.h"
#include "gui/platform.h"
#include "gui/run_status.h"
#include "gui/session_menu.h"
#include "gui/setting_tips.h"
#include "gui/stimulus_choice.h"
#include "gui/study_window.h"
#include "gui/term.h"

namespace gui::ctrls {

namespace {

// While a run waits for a gauge plugin, the windows repaint and the Stop
// button works, but nothing else takes the user's input: the wait lies
// inside a step or a block's end, where the run's state is half done and
// no other handler (a nested run, a changed box) may act, and where the
// run's record could not note a change for its repeat.
class StopOnlyInput final : public QObject {
 public:
  explicit StopOnlyInput(QWidget* stop) : stop_(stop) { qApp->installEventFilter(this); }
  ~StopOnlyInput() override { qApp->removeEventFilter(this); }
  StopOnlyInput(const StopOnlyInput&) = delete;
  StopOnlyInput& operator=(const StopOnlyInput&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::Drop:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::InputMethod:
        // A window hands its input on to the widget it is for, which is
        // where it is held off or let through.
        return watched->isWidgetType() && watched != stop_;
      default:
        return false;
    }
  }

 private:
  QObject* stop_;
};

// The status line, its message wrapped at word ends over the line's height
// instead of cut at the window's edge.
class WrappingStatusBar : public QStatusBar {
 public:
  using QStatusBar::QStatusBar;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    painter.drawText(rect().adjusted(6, 0, -6, 0),
                     Qt::AlignLeading | Qt::AlignVCenter | Qt::TextWordWrap, currentMessage());
  }
};

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

namespace {

struct ButtonSpec {
  QPushButton* Tcontrols_w::*field;
  const char* name;
  const char* caption;
  int x, y, width;
};

// An edit box: its name and default text come from the settings table.
struct EditSpec {
  QLineEdit* Tcontrols_w::*field;
  model::settings::Key key;
  int x, y;
  int width;
};

struct LabelSpec {
  const char* name;
  const char* caption;
  int x, y;
};

// A check box: its name and default state come from the settings table.
struct CheckSpec {
  QCheckBox* Tcontrols_w::*field;
  model::settings::Key key;
  const char* caption;
  int x, y, width;
};

using W = Tcontrols_w;

const ButtonSpec kButtons[] = {
    {&W::btnShowTerminal, "btnShowTerminal", "Show Terminal", 8, 8, 105},
    {&W::btnPlotSelfDis, "btnPlotSelfDis", "Plot Self-dis. char.", 120, 8, 217},
    {&W::btnShowGraph, "btnShowGraph", "Show Graph", 8, 40, 105},
    {&W::btnPlotTReff, "btnPlotTReff", "Plot efficiency (Temp+rate)", 120, 40, 217},
    {&W::btnApproximate, "btnApproximate", "Approximate by Xn,Yn", 8, 216, 209},
    {&W::btnSimStop, "btnSimStop", "Stop", 48, 472, 75},
    {&W::btnSimul, "btnSimul", "Recharge/Discharge - simulation", 136, 472, 209},
};

const LabelSpec kLabels[] = {
    {"Label16", "SELF-DISCHARGE:", 32, 72},
    {"Label17", "TEMP. + DIS. RATE EFFICIENCY:", 240, 72},
    {"Label7", "SIMULATOR:", 8, 256},
    {"Label5", "Self-discharge (k)", 8, 96},
    {"Label2", "Self-discharge offset (ofs)", 8, 120},
    {"Label3", "ofs spread", 8, 144},
    {"Label6", "Self-discharge (K)", 8, 168},
    {"Label4", "self-discharge time [days]", 8, 192},
    {"Label15", "Temperature offset degC:", 232, 96},
    {"Label18", "f(Idischarge) k", 240, 120},
    {"Label19", "f(Idischarge) DCbias", 240, 144},
    {"Label21", "discharge rate k (%/1C)", 240, 168},
    {"Label8", "sine wave I magnitude (mCA)", 8, 280},
    {"Label14", "load DC bias [mCA]", 8, 304},
    {"Label1", "period [s]", 8, 328},
    {"Label9", "cont. trickle currents uCA", 8, 368},
    {"Label12", "Temperature DC bias [C]", 8, 400},
    {"Label10", "Temp. fce(sine) mag. [+/-C]", 8, 424},
    {"Label11", "temp. period [min]", 8, 448},
    {"Label13", "self-discharge ofs", 232, 264},
    {"Label20", "discharge rate k (%/1C)", 232, 288},
    {"Label23", "Rsense (1V/1CA)", 232, 336},
    {"Label22", "Graph storage (days)", 240, 448},
};

const EditSpec kEdits[] = {
    {&W::inpk, model::settings::Key::inpk, 160, 88, 57},
    {&W::inpSelfDischarge, model::settings::Key::inpSelfDischarge, 160, 112, 57},
    {&W::inpSelDisSpread, model::settings::Key::inpSelDisSpread, 160, 136, 57},
    {&W::inpKb, model::settings::Key::inpKb, 160, 160, 57},
    {&W::inpDischTime, model::settings::Key::inpDischTime, 160, 184, 57},
    {&W::inpTofs, model::settings::Key::inpTofs, 384, 88, 57},
    {&W::inpEDTk, model::settings::Key::inpEDTk, 384, 112, 57},
    {&W::inpEDTdc, model::settings::Key::inpEDTdc, 384, 136, 57},
    {&W::inpDisRateK, model::settings::Key::inpDisRateK, 384, 160, 57},
    {&W::inpsLoadMag, model::settings::Key::inpsLoadMag, 160, 272, 57},
    {&W::inpsLoadDCbias, model::settings::Key::inpsLoadDCbias, 160, 296, 57},
    {&W::inpsLoadPeriod, model::settings::Key::inpsLoadPeriod, 160, 320, 57},
    {&W::inpsSchmittTh, model::settings::Key::inpsSchmittTh, 160, 344, 57},
    {&W::inpsTrickleCurr, model::settings::Key::inpsTrickleCurr, 160, 368, 57},
    {&W::inpsTempDC, model::settings::Key::inpsTempDC, 160, 392, 57},
    {&W::inpsTempMag, model::settings::Key::inpsTempMag, 160, 416, 57},
    {&W::inpsTempFreq, model::settings::Key::inpsTempFreq, 160, 440, 57},
    {&W::inpsOfs, model::settings::Key::inpsOfs, 384, 256, 57},
    {&W::inpsDisRateK, model::settings::Key::inpsDisRateK, 384, 280, 57},
    {&W::inpsRsense, model::settings::Key::inpsRsense, 384, 328, 57},
    {&W::inpsDays, model::settings::Key::inpsDays, 368, 440, 73},
};

const CheckSpec kChecks[] = {
    {&W::inpsSchmitt, model::settings::Key::inpsSchmitt, "schmitt (sq.wave), mCth:", 8, 344, 145},
    {&W::chkRandomFreq, model::settings::Key::chkRandomFreq, "randomize temp. freq", 232, 368, 97},
    {&W::M_Efficiency, model::settings::Key::M_Efficiency, "include Temp+rate efficiency", 232, 392,
     177},
    {&W::M_ADC, model::settings::Key::M_ADC, "simulate 10bit ADC error", 232, 416, 153},
};

// Keyboard focus moves through the controls in this order.
const char* const kFocusOrder[] = {
    "btnShowTerminal",
    "btnShowGraph",
    "inpSelfDischarge",
    "btnPlotSelfDis",
    "inpSelDisSpread",
    "inpDischTime",
    "inpk",
    "inpKb",
    "btnApproximate",
    "inpsLoadMag",
    "inpsLoadPeriod",
    "inpsSchmitt",
    "inpsSchmittTh",
    "inpsTrickleCurr",
    "btnSimul",
    "inpsTempMag",
    "inpsTempFreq",
    "inpsTempDC",
    "inpsOfs",
    "inpsLoadDCbias",
    "inpTofs",
    "inpEDTk",
    "inpEDTdc",
    "inpsDisRateK",
    "btnPlotTReff",
    "inpDisRateK",
    "btnSimStop",
    "inpsDays",
    "M_ADC",
    "M_Efficiency",
    "inpsRsense",
    "chkRandomFreq",
};

}  // namespace

Tcontrols_w::Tcontrols_w() {
  setObjectName("controls_w");
  setWindowTitle("controls_w");
  // Fixed single border, system menu and minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(platform::formFont());
  createMenus();
  createGaugeHardware();
  createControls();
  createStatusLine();
  setFocusOrder();
  // Before the change handlers are connected, as the texts a form is
  // designed with.
  showDefaults();
  connectHandlers();
  auto host = std::make_unique<ControlWindowHost>(*this);
  host->followCheckBoxes();
  host_ = std::move(host);
}

Tcontrols_w::~Tcontrols_w() = default;

const model::accuracy::Tracker& Tcontrols_w::accuracyTracker() const {
  return host_->tracker();
}

const report::report_plot::RunSeries& Tcontrols_w::runSeries() const {
  return host_->runSeries();
}

model::run::StepObserver* Tcontrols_w::stepObserver() {
  return host_->stepObserver();
}

void Tcontrols_w::createMenus() {
  menuBar = new QMenuBar(this);
  menuBar->setObjectName("menuBar");
  // File comes first, as on every desktop. Its groups (sessions, load
  // profiles, studies, saving pictures and traces) sit above Exit, each
  // behind a separator.
  fileMenu = menuBar->addMenu(QStringLiteral("&File"));
  fileMenu->setObjectName("fileMenu");
  fileMenu->addSeparator();
  actionExit = fileMenu->addAction(QStringLiteral("E&xit"));
  actionExit->setObjectName("actionExit");
  // Closing the control window ends the program, with the same questions
  // as its close box when a run is going.
  connect(actionExit, &QAction::triggered, this, [this] { close(); });
  session_menu::addTo(*this);
  QMenu* edit = menuBar->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName("editMenu");
  actionRestoreOfs = edit->addAction(QStringLiteral("Restore self-discharge ofs"));
  actionRestoreOfs->setObjectName("actionRestoreOfs");
  actionRestoreOfs->setEnabled(false);
  connect(actionRestoreOfs, &QAction::triggered, this,
          [this] { platform::guarded([this] { restoreOfs(); }); });
  QMenu* view = menuBar->addMenu(QStringLiteral("&View"));
  actionGaugeAccuracy = view->addAction(QStringLiteral("Gauge accuracy"));
  QMenu* settings = menuBar->addMenu(QStringLiteral("&Settings"));
  actionGaugeHardware = settings->addAction(QStringLiteral("Gauge hardware..."));
  actionGauges = settings->addAction(tr("Gauges..."));
  actionGauges->setObjectName("actionGauges");
  gaugePlugins = new gauges_dialog::GaugesDialog(this);
  connect(actionGauges, &QAction::triggered, this,
          [this] { platform::guarded([this] { platform::showWindow(gaugePlugins); }); });
  connect(actionGaugeAccuracy, &QAction::triggered, this,
          [] { platform::guarded([] { platform::showWindow(app::GaugeAccuracy); }); });
  connect(actionGaugeHardware, &QAction::triggered, this, [this] {
    platform::guarded([this] {
      const bool opens = !gaugeHardware->isVisible();
      platform::showWindow(gaugeHardware);
      if (opens) app::placeGaugeHardware();
    });
  });

  // The menu bar sits above the client area, which keeps the design size
  // and holds every control at its design place.
  const QSize client = platform::scaled(QSize(450, 506));
  const int menuHeight = menuBar->sizeHint().height();
  menuBar->setGeometry(0, 0, client.width(), menuHeight);
  clientArea = new QWidget(this);
  clientArea->setObjectName("clientArea");
  clientArea->setGeometry(0, menuHeight, client.width(), client.height());
  setFixedSize(client.width(), client.height() + menuHeight);
  stimulusChoice = new StimulusChoice(*this);
  study_window::addStudyActions(fileMenu, actionExit, this);
  file_exports::addFileMenuGroup(*this);
  examples_menu::addTo(*this);
  help_menu::addTo(*this);
}

void Tcontrols_w::createGaugeHardware() {
  gaugeHardware = new QWidget(this, Qt::Dialog);
  gaugeHardware->setObjectName("gaugeHardware");
  gaugeHardware->setWindowTitle(QStringLiteral("Gauge hardware"));
  auto* form = new QFormLayout(gaugeHardware);
  struct Row {
    QLineEdit* Tcontrols_w::*field;
    const char* caption;
  };
  const Row rows[] = {{&Tcontrols_w::adcBits, "converter resolution [bits, 1 to 24]"},
                      {&Tcontrols_w::adcOffset, "offset error [converter steps]"},
                      {&Tcontrols_w::adcGainPct, "gain error [%]"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const model::settings::Setting& setting =
        model::settings::row(model::run::kGaugeHardwareSettings[i]);
    auto* edit = new QLineEdit(gaugeHardware);
    edit->setObjectName(toQString(setting.name));
    platform::showWholeTextAsTip(edit, setting_tips::tipText(setting.key));
    form->addRow(QString::fromUtf8(rows[i].caption), edit);
    this->*rows[i].field = edit;
  }
  auto* model = new QLabel(
      QStringLiteral(
          "code = trunc(I \u00b7 Rsense \u00b7 2^bits \u00b7 (1 + gain/100) + offset),\n"
          "clipped at 2^bits; the gauge counts each code as code / (Rsense \u00b7 2^bits).\n"
          "Read when a run starts; 10, 0, 0 is the 10-bit converter."),
      gaugeHardware);
  form->addRow(model);
  // Near its own size before it first opens; placed again when it opens.
  gaugeHardware->adjustSize();
}

void Tcontrols_w::createControls() {
  for (const ButtonSpec& item : kButtons) {
    auto* button = new QPushButton(QString::fromUtf8(item.caption), clientArea);
    button->setObjectName(item.name);
    button->setGeometry(platform::scaled(QRect(item.x, item.y, item.width, 25)));
    this->*item.field = button;
  }
  for (const LabelSpec& item : kLabels) {
    auto* label = new QLabel(QString::fromUtf8(item.caption), clientArea);
    label->setObjectName(item.name);
    label->move(platform::scaled(QPoint(item.x, item.y)));
    label->adjustSize();
    if (const std::optional<model::settings::Key> key = setting_tips::keyOfLabel(item.name))
      label->setToolTip(setting_tips::tipText(*key));
  }
  for (const EditSpec& item : kEdits) {
    const model::settings::Setting& setting = model::settings::row(item.key);
    auto* edit = new QLineEdit(clientArea);
    edit->setObjectName(toQString(setting.name));
    edit->setGeometry(platform::scaled(QRect(item.x, item.y, item.width, 21)));
    platform::showWholeTextAsTip(edit, setting_tips::tipText(item.key));
    this->*item.field = edit;
  }
  for (const CheckSpec& item : kChecks) {
    auto* box = new QCheckBox(QString::fromUtf8(item.caption), clientArea);
    box->setObjectName(toQString(model::settings::row(item.key).name));
    box->setGeometry(platform::scaled(QRect(item.x, item.y, item.width, 17)));
    box->setToolTip(setting_tips::tipText(item.key));
    this->*item.field = box;
  }
  platform::fitCaptions(*clientArea);
}

void Tcontrols_w::showDefaults() {
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    const QString name = toQString(setting.name);
    if (setting.kind == model::settings::Kind::CheckBox) {
      if (auto* box = findChild<QCheckBox*>(name))
        box->setChecked(model::settings::defaultChecked(setting.key));
    } else if (auto* edit = findChild<QLineEdit*>(name)) {
      // Every edit box holds a number: shown in the locale's form.
      platform::setNumberText(edit, platform::localeText(setting.defaultText));
    }
  }
}

void Tcontrols_w::createStatusLine() {
  // Last, across the window below the client area and the strips that
  // follow it: the menu bar and the controls keep their places and the
  // window grows by the line's height.
  const int top = this->height();
  statusLine = new WrappingStatusBar(this);
  statusLine->setObjectName("statusLine");
  statusLine->setSizeGripEnabled(false);
  // Two lines: a long message (a run's end with the learned offset) is read
  // whole in the narrow window; the tooltip holds it too, should it need more.
  connect(statusLine, &QStatusBar::messageChanged, statusLine,
          [this](const QString& message) { statusLine->setToolTip(message); });
  const int height =
      std::max(statusLine->sizeHint().height(), 2 * statusLine->fontMetrics().lineSpacing() + 4);
  statusLine->setGeometry(0, top, clientArea->width(), height);
  setFixedSize(clientArea->width(), top + height);
}

void Tcontrols_w::setFocusOrder() {
  QWidget* previous = nullptr;
  for (const char* name : kFocusOrder) {
    auto* control = clientArea->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (previous) setTabOrder(previous, control);
    previous = control;
  }
}

void Tcontrols_w::connectHandlers() {
  const auto onClick = [this](QPushButton* button, void (Tcontrols_w::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
  };
  onClick(btnShowTerminal, &Tcontrols_w::btnShowTerminalClick);
  onClick(btnShowGraph, &Tcontrols_w::btnShowGraphClick);
  onClick(btnPlotSelfDis, &Tcontrols_w::btnPlotSelfDisClick);
  onClick(btnApproximate, &Tcontrols_w::btnApproximateClick);
  onClick(btnPlotTReff, &Tcontrols_w::btnPlotTReffClick);
  onClick(btnSimul, &Tcontrols_w::btnSimulClick);
  onClick(btnSimStop, &Tcontrols_w::btnSimStopClick);
  // Every edit of the text, typed or set, is a change.
  connect(inpDischTime, &QLineEdit::textChanged, this,
          [this] { platform::guarded([this] { inpDischTimeChange(); }); });
}

std::string Tcontrols_w::editText(model::settings::Key key) const {
  const QString name = toQString(model::settings::row(key).name);
  auto* edit = clientArea->findChild<QLineEdit*>(name, Qt::FindDirectChildrenOnly);
  if (!edit) edit = gaugeHardware->findChild<QLineEdit*>(name, Qt::FindDirectChildrenOnly);
  if (!edit) throw std::logic_error("no edit box " + name.toStdString());
  // Whoever asks converts the text next: the run, the plots.
  platform::noteTextSource(edit);
  return edit->text().toStdString();
}

void Tcontrols_w::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

void Tcontrols_w::closeEvent(QCloseEvent* event) {
  if (runDepth_ > 0 || platform::engineBusy()) {
    // The run's message pump, or the wait for a fit, only notes the request;
    // the program ends once the run has returned or the fit has ended, and
    // the window stays usable meanwhile.
    if (!closeRequested_ && runDepth_ == 0)
      platform::whenEngineFree([window = QPointer<Tcontrols_w>(this)] {
        if (window) window->quitIfCloseRequested();
      });
    closeRequested_ = true;
    event->ignore();
    return;
  }
  if (!session_menu::mayDiscardChanges(tr("closing the program"))) {
    event->ignore();
    return;
  }
  event->accept();
  platform::requestQuit();
}

void Tcontrols_w::noteLearnedOfs(const QString& before) {
  ofsBeforeRun_ = before;
  actionRestoreOfs->setEnabled(true);
}

void Tcontrols_w::restoreOfs() {
  if (!ofsBeforeRun_) return;
  platform::setNumberText(inpsOfs, *ofsBeforeRun_);
  statusLine->showMessage(tr("self-discharge ofs restored to %1").arg(*ofsBeforeRun_));
  ofsBeforeRun_.reset();
  actionRestoreOfs->setEnabled(false);
}

void Tcontrols_w::forgetLastRun() {
  lastRun_.reset();
  lastRunGauges_.reset();
  host_->forgetRun();
  app::Graph->canvas().clear();
  app::GaugeAccuracy->canvas().clear();
  app::GaugeAccuracy->setPluginGauges(nullptr);
  if (app::GaugeAccuracy->isVisible()) app::GaugeAccuracy->redraw();
  stimulusChoice->showNote({});
  ofsBeforeRun_.reset();
  actionRestoreOfs->setEnabled(false);
}

void Tcontrols_w::FormShow() {
  platform::showWindow(app::terminal);
}

void Tcontrols_w::btnShowTerminalClick() {
  platform::showWindow(app::terminal);
}

void Tcontrols_w::btnShowGraphClick() {
  platform::showWindow(app::Graph);
}

void Tcontrols_w::plot(int mode, const char* caption) {
  app::model().state.plotMode = static_cast<std::uint8_t>(mode);
  app::plotSeldis->setWindowTitle(QString::fromUtf8(caption));
  app::plotSeldis->setColour(raster::canvas::kBlack);
  platform::showWindow(app::plotSeldis);
  app::plotSeldis->refresh();
}

void Tcontrols_w::btnPlotSelfDisClick() {
  plot(0, "self-discharge characteristics");
}

void Tcontrols_w::inpDischTimeChange() {
  app::model().state.dischTime = platform::textValue(inpDischTime);
}

void Tcontrols_w::btnApproximateClick() {
  platform::showWindow(app::ApproximateSDForm);
}

void Tcontrols_w::btnPlotTReffClick() {
  plot(1, "discharge efficiency - temperature+discharge rate characteristics");
}

void Tcontrols_w::btnSimulClick() {
  if (runDepth_ >= kMaxRunDepth) {
    ignoredPressNote_ =
        tr("%1 runs are nested already: this press of the run button is ignored").arg(kMaxRunDepth);
    statusLine->showMessage(ignoredPressNote_);
    return;
  }
  ++runDepth_;
  // The run is recorded as it goes, so that its trace can be written later
  // by repeating it (File → Export trace of last run).
  replay::run_record::Recorder recorder(app::model(), *host_, app::Graph->canvas());
  std::optional<formats::stimulus_file::ScheduleRun> schedule;
  // The gauge plugins of this run; the accuracy window shows them from the
  // start, and each is told how the run ended once it has.
  std::shared_ptr<run_gauges::RunGauges> plugins;
  host_->beginRun();
  platform::guarded([this, &recorder, &schedule, &plugins] {
    plugins = gaugePlugins->makeGauges(
        stimulusChoice->capacityAhGiven(),
        [this](const gauges::Waiting& waiting) { return whileWaitingForPlugin(waiting); });
    std::vector<model::run::Gauge*> gauges;
    for (const auto& gauge : plugins->gauges) gauges.push_back(gauge.get());
    app::GaugeAccuracy->setPluginGauges(gauges.empty() ? nullptr : plugins);
    stimulusChoice->simulate(recorder, schedule, gauges);
  });
  host_->endRun();
  if (plugins && !plugins->gauges.empty()) finishPluginGauges(plugins);
  // A Stop pressed while the ended run's plugins were told its end has no
  // run left to stop.
  host_->dropStopAtNextPump();
  if (recorder.record().ended) {
    lastRun_ = std::make_unique<replay::run_record::Record>(recorder.take());
    lastRun_->schedule = std::move(schedule);
    lastRunGauges_.reset();
    if (plugins && !plugins->gauges.empty()) lastRunGauges_ = plugins;
  }
  --runDepth_;
  // The runs' progress has written over the note of ignored presses; once
  // the last run has ended, it stands beside how that run ended.
  if (runDepth_ == 0 && !ignoredPressNote_.isEmpty()) {
    statusLine->showMessage(statusLine->currentMessage() + QStringLiteral("; ") +
                            ignoredPressNote_);
    ignoredPressNote_.clear();
  }
  // What the run plotted and listed since it last showed its progress.
  host_->showProgress();
  quitIfCloseRequested();
}

// The plugins are told how the run ended (their held samples still reach
// them); the accuracy window shows how each did, and the status line names
// each that failed beside how the run ended.
void Tcontrols_w::finishPluginGauges(const std::shared_ptr<run_gauges::RunGauges>& plugins) {
  for (const auto& gauge : plugins->gauges)
    gauge->runEnded(app::model().state, host_->tracker().end(), host_->tracker().errorMessage());
  plugins->ended = true;
  app::GaugeAccuracy->setPluginGauges(plugins);
  if (app::GaugeAccuracy->isVisible()) app::GaugeAccuracy->redraw();
  const std::vector<std::string> failures = run_gauges::failureMessages(*plugins);
  if (!failures.empty()) {
    QString text = statusLine->currentMessage();
    for (const std::string& failure : failures)
      text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(failure);
    statusLine->showMessage(text);
  }
}

std::optional<std::string> Tcontrols_w::whileWaitingForPlugin(const gauges::Waiting& waiting) {
  QString where;
  if (waiting.index) {
    where = tr(" at sample %1").arg(*waiting.index);
    if (waiting.timeS)
      where += QStringLiteral(" (%1 s)").arg(
          QString::fromStdString(model::accuracy::fixedText(*waiting.timeS, 1)));
  }
  statusLine->showMessage(
      tr("Waiting for gauge '%1'%2; Stop gives it up")
          .arg(QString::fromUtf8(waiting.gauge.data(), qsizetype(waiting.gauge.size())), where));
  {
    const StopOnlyInput held(btnSimStop);
    const bool outer = std::exchange(waitingForPlugin_, true);
    QCoreApplication::processEvents();
    waitingForPlugin_ = outer;
  }
  if (std::exchange(stopDuringPluginWait_, false)) return "given up at Stop";
  if (closeRequested_) return "given up as the program closes";
  return std::nullopt;
}

void Tcontrols_w::quitIfCloseRequested() {
  if (runDepth_ > 0 || platform::engineBusy() || !closeRequested_) return;
  closeRequested_ = false;
  hide();
  platform::requestQuit();
}

void Tcontrols_w::btnSimStopClick() {
  // Pressed while a gauge plugin is waited for: the wait is given up at
  // once, and the run stops as if Stop had been pressed at its next pump.
  if (waitingForPlugin_) {
    stopDuringPluginWait_ = true;
    host_->stopAtNextPump();
    return;
  }
  model::run::btnSimStopClick(app::model());
}

}  // namespace gui::ctrls
