/*
 * Keeps a list of plugins, each with the result of its last probe, and mirrors it in a table whose
 * row numbers are indexes into entries_. Loading a session, adding a file and editing parameters
 * all probe the entry first and then rebuild the table, so the list is the master and the cells
 * are a copy. The showing_ flag separates that rebuild from a user's typing. For a run, makeGauges
 * turns the entries into gauges, reading the time limit from its box at that moment.
 */
#include "gui/gauges_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/text/numtext.h"
#include "gui/platform.h"

namespace gui::gauges_dialog {

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString kFilter = QStringLiteral("Gauge plugins (*.so);;All files (*)");
// How long a probe runs before a box says it is waited for, ms.
constexpr qint64 kWaitBoxAfterMs = 300;

}  // namespace

GaugesDialog::GaugesDialog(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("gaugePlugins");
  setWindowTitle(tr("Gauges"));
  auto* layout = new QVBoxLayout(this);
  auto* note =
      new QLabel(tr("Gauge plugins ride every run beside the built-in gauge, on the same samples.\n"
                    "Each runs in a process of its own: a crash or a hang ends that gauge alone."),
                 this);
  layout->addWidget(note);

  table = new QTableWidget(0, kColumns, this);
  table->setObjectName("pluginTable");
  table->setHorizontalHeaderLabels(
      {tr("Name"), tr("Version"), tr("File"), tr("Parameters"), tr("Status")});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setVisible(false);
  layout->addWidget(table);

  auto* row = new QHBoxLayout;
  addButton = new QPushButton(tr("&Add..."), this);
  addButton->setObjectName("addPlugin");
  removeButton = new QPushButton(tr("&Remove"), this);
  removeButton->setObjectName("removePlugin");
  row->addWidget(addButton);
  row->addWidget(removeButton);
  row->addStretch();
  row->addWidget(new QLabel(tr("time limit without progress [s]"), this));
  timeLimit = new QLineEdit(platform::localeText("10"), this);
  timeLimit->setObjectName("pluginTimeLimit");
  timeLimit->setMaximumWidth(platform::scaled(60));
  row->addWidget(timeLimit);
  layout->addLayout(row);

  connect(addButton, &QPushButton::clicked, this,
          [this] { platform::guarded([this] { addClick(); }); });
  connect(removeButton, &QPushButton::clicked, this,
          [this] { platform::guarded([this] { removeCurrent(); }); });
  // The signal also comes when the program fills cells; parametersEdited tells the two apart.
  connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    platform::guarded([this, item] { parametersEdited(item); });
  });
  resize(platform::scaled(QSize(720, 260)));
}

std::vector<formats::session::GaugePlugin> GaugesDialog::plugins() const {
  std::vector<formats::session::GaugePlugin> plugins;
  for (const Entry& entry : entries_) plugins.push_back(entry.plugin);
  return plugins;
}

void GaugesDialog::setPlugins(const std::vector<formats::session::GaugePlugin>& plugins) {
  entries_.clear();
  for (const formats::session::GaugePlugin& plugin : plugins) {
    // The entry starts with the session's SHA-256 and parameters: the probe uses the parameters,
    // and the old SHA-256 stays if the file is gone.
    Entry entry{plugin, {}};
    probe(entry);
    entries_.push_back(std::move(entry));
  }
  showEntries();
}

void GaugesDialog::addPlugin(const std::string& path) {
  // An entry whose probe fails is added all the same, with the reason in its Status cell.
  Entry entry{{path, {}, {}}, {}};
  probe(entry);
  entries_.push_back(std::move(entry));
  showEntries();
  // The new entry is the last one, so with three entries this is row 2. Being current, it is also
  // the row that Remove takes.
  table->setCurrentCell(static_cast<int>(entries_.size()) - 1, kParameters);
}

void GaugesDialog::addClick() {
  const QString path =
      platform::chooseFile({platform::FileChoice::Open, tr("Add gauge plugin"), kFilter, {}});
  // An empty path means that the choice was cancelled.
  if (!path.isEmpty()) addPlugin(path.toStdString());
}

void GaugesDialog::removeCurrent() {
  const int row = table->currentRow();
  // The current row is -1 when the table has no current cell.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  // Later entries move up by one, so the table has to be rebuilt for rows and indexes to agree
  // again.
  entries_.erase(entries_.begin() + row);
  showEntries();
}

// Loads the plugin once for its name, version and whether it takes its
// parameters; the file's SHA-256 is kept as the session will keep it. A
// file that cannot be read keeps the SHA-256 it had.
void GaugesDialog::probe(Entry& entry) const {
  if (const std::optional<std::string> sha256 = formats::session::pluginSha256(entry.plugin.path))
    entry.plugin.sha256 = *sha256;
  else {
    // The whole probe is replaced, so a name and version read earlier disappear from the table
    // too.
    entry.probe = {{}, {}, "the file cannot be read"};
    return;
  }
  // A copy, so that the shorter limit and the callback below stay out of options_, which
  // makeGauges starts from.
  gauges::PluginOptions options = options_;
  // A limit of 60 s becomes 10 s here and one of 3 s stays 3 s; the dialog's own time limit box
  // plays no part in a probe.
  options.timeoutS = std::min(options.timeoutS, 10.0L);
  // A plugin that takes its time to load or to create its gauge is waited
  // for with the program answering: after a moment a box says so, and its
  // Cancel gives the plugin up (it is told as timed out while loading).
  // The box is modal to the whole program, so that nothing else starts
  // while the probe is under way.
  std::unique_ptr<QProgressDialog> waitBox;
  QElapsedTimer waited;
  waited.start();
  // The callback holds references to locals of this method, so it must not be called once the
  // method has returned.
  options.whileWaiting = [&](const gauges::Waiting&) -> std::optional<std::string> {
    if (!waitBox && waited.elapsed() >= kWaitBoxAfterMs) {
      // Minimum and maximum both 0 give a busy bar without a percentage. The cast is needed
      // because this method is const and a parent widget is not.
      waitBox = std::make_unique<QProgressDialog>(
          tr("Loading the gauge plugin %1...")
              .arg(QFileInfo(QString::fromStdString(entry.plugin.path)).fileName()),
          tr("Cancel"), 0, 0, const_cast<GaugesDialog*>(this));
      waitBox->setObjectName("pluginWaitBox");
      waitBox->setWindowModality(Qt::ApplicationModal);
      // The delay has already been measured by `waited`, so the dialog's own delay is switched
      // off.
      waitBox->setMinimumDuration(0);
      waitBox->setAutoClose(false);
      waitBox->setAutoReset(false);
      waitBox->show();
    }
    // This delivers the click on Cancel, so it has to come before the check below. It runs before
    // the box exists as well, which keeps the windows painted.
    QCoreApplication::processEvents();
    // A returned text ends the wait with that text as the reason; nullopt goes on waiting.
    if (waitBox && waitBox->wasCanceled()) return "given up at Cancel";
    return std::nullopt;
  };
  entry.probe = gauges::probePlugin(entry.plugin.path, entry.plugin.params, options);
}

// Rebuilds every row from entries_. The table owns its items and deletes the old one when setItem
// replaces it, so item pointers from before this call are no longer valid.
void GaugesDialog::showEntries() {
  showing_ = true;
  table->setRowCount(static_cast<int>(entries_.size()));
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
    const Entry& entry = entries_[static_cast<std::size_t>(row)];
    const auto cell = [&](int column, const std::string& text, bool editable) {
      auto* item = new QTableWidgetItem(toQString(text));
      // Setting the flags explicitly drops the default editable one, which leaves Parameters as
      // the one column open to typing.
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (editable) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      item->setToolTip(toQString(text));
      table->setItem(row, column, item);
      return item;
    };
    cell(kName, entry.probe.name, false);
    cell(kVersion, entry.probe.version, false);
    // The item is already in the table, so changing its tip emits itemChanged again; showing_ must
    // still be set here.
    cell(kFile, entry.plugin.path, false)
        ->setToolTip(toQString(entry.plugin.path + "\nSHA-256 " + entry.plugin.sha256));
    cell(kParameters, entry.plugin.params, true);
    // An empty problem is the sign of a successful probe.
    cell(kStatus, entry.probe.problem.empty() ? "loads" : entry.probe.problem, false);
  }
  table->resizeColumnsToContents();
  showing_ = false;
}

void GaugesDialog::parametersEdited(QTableWidgetItem* item) {
  if (showing_ || item->column() != kParameters) return;
  const int row = item->row();
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  Entry& entry = entries_[static_cast<std::size_t>(row)];
  // The text is copied out first because showEntries below deletes this item.
  entry.plugin.params = item->text().toStdString();
  // The plugin's create may refuse the new text: the status says so now
  // rather than at the run.
  probe(entry);
  showEntries();
}

long double GaugesDialog::timeLimitS() const {
  long double seconds = 0;
  try {
    // Text that does not convert becomes 0, so it fails the range check below and gets the same
    // message as a number out of range.
    seconds =
        text::numtext::textToNumber(timeLimit->text().toStdString(), platform::decimalSeparator());
  } catch (const std::exception&) {
    seconds = 0;
  }
  // Written as a negation so that NaN is refused too. 0.5 and 86400 pass; 0 and 86401 do not.
  if (!(seconds > 0 && seconds <= 86400))
    throw std::runtime_error("The gauge plugins' time limit '" + timeLimit->text().toStdString() +
                             "' is not a number of seconds above 0 (Settings, Gauges...)");
  return seconds;
}

std::unique_ptr<run_gauges::RunGauges> GaugesDialog::makeGauges(
    long double capacityAh,
    std::function<std::optional<std::string>(const gauges::Waiting&)> whileWaiting) {
  auto run = std::make_unique<run_gauges::RunGauges>();
  // Returns before the time limit is read, so a bad text in that box stops a run only if there are
  // plugins.
  if (entries_.empty()) return run;
  gauges::PluginOptions options = options_;
  // May throw, and does so before the first gauge is created.
  options.timeoutS = timeLimitS();
  options.capacityAh = capacityAh;
  options.whileWaiting = std::move(whileWaiting);
  for (Entry& entry : entries_) {
    // An unreadable file keeps its earlier SHA-256 and its gauge is still created below, so the
    // gauges match entries_ in number and order.
    if (const std::optional<std::string> sha256 = formats::session::pluginSha256(entry.plugin.path))
      entry.plugin.sha256 = *sha256;
    run->gauges.push_back(
        std::make_unique<gauges::PluginGauge>(entry.plugin.path, entry.plugin.params, options));
  }
  return run;
}

}  // namespace gui::gauges_dialog
