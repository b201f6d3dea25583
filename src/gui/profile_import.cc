/*
 * Lets the user check and correct how a load profile's columns are read before the file is opened.
 * The constructor reads the file twice: once as raw lines for the preview, once through the
 * profile reader, whose layout fills a role box per column. Changing a box sends control back
 * through pickedColumns() into analyse(), which runs the reader again with the new column text and
 * shows its findings or its refusal. The preview has to be filled before the first analysis,
 * because its width decides how many role boxes appear when the reader refuses the file. choice()
 * gathers the result from the widgets.
 */
#include "gui/profile_import.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <fstream>
#include <string>

#include "core/formats/profile.h"

namespace gui::ctrls {

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The name a found column has in the columns option.
QString roleName(const formats::profile::Layout& layout, int column) {
  // Columns count from 1, as in the layout. The names returned must be spelled as in roleNames(),
  // since analyse() looks them up among the box entries; a column that the layout gives no role
  // yields an empty name.
  if (column == layout.timeColumn) {
    switch (layout.timeUnit) {
      case formats::profile::TimeUnit::s:
        return "time_s";
      case formats::profile::TimeUnit::ms:
        return "time_ms";
      case formats::profile::TimeUnit::min:
        return "time_min";
      case formats::profile::TimeUnit::h:
        return "time_h";
      case formats::profile::TimeUnit::DateTime:
        return "date_time";
    }
  }
  if (column == layout.currentColumn) {
    switch (layout.unit) {
      case formats::profile::CurrentUnit::CA:
        return "current_CA";
      case formats::profile::CurrentUnit::mCA:
        return "current_mCA";
      case formats::profile::CurrentUnit::A:
        return "current_A";
      case formats::profile::CurrentUnit::mA:
        return "current_mA";
      case formats::profile::CurrentUnit::uA:
        return "current_uA";
    }
  }
  if (column == layout.temperatureColumn) return "temperature_C";
  return {};
}

// A role's words in its box.
QString roleText(const QString& name) {
  static const std::pair<const char*, const char*> texts[] = {
      {"time_s", "time [s]"},
      {"time_ms", "time [ms]"},
      {"time_min", "time [min]"},
      {"time_h", "time [h]"},
      {"date_time", "date and time"},
      {"current_CA", "current [CA]"},
      {"current_mCA", "current [mCA]"},
      {"current_A", "current [A]"},
      {"current_mA", "current [mA]"},
      {"current_uA", "current [\u00b5A]"},
      {"temperature_C", "temperature [\u00b0C]"}};
  // The empty name matches no pair and so falls through to "ignored".
  for (const auto& [n, t] : texts)
    if (name == n) return QString::fromUtf8(t);
  return QObject::tr("ignored");
}

}  // namespace

const std::vector<QString>& ProfileImport::roleNames() {
  // The empty name stays first: a freshly filled box shows its first entry, so a column nobody has
  // assigned starts as ignored.
  static const std::vector<QString> names{"",          "time_s",     "time_ms",    "time_min",
                                          "time_h",    "date_time",  "current_CA", "current_mCA",
                                          "current_A", "current_mA", "current_uA", "temperature_C"};
  return names;
}

ProfileImport::ProfileImport(QWidget* parent, const QString& path, const ImportChoice& start)
    : QDialog(parent), path_(path), startColumns_(start.columns) {
  setObjectName("profileImportDialog");
  setWindowTitle(tr("Open load profile %1").arg(QFileInfo(path).fileName()));
  auto* layout = new QVBoxLayout(this);

  layout->addWidget(new QLabel(tr("The first rows of the file:"), this));
  preview = new QTableWidget(this);
  preview->setObjectName("preview");
  preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(preview);

  layout->addWidget(new QLabel(tr("The columns and what each is read as:"), this));
  columnsTable = new QTableWidget(0, 2, this);
  columnsTable->setObjectName("columnsTable");
  columnsTable->setHorizontalHeaderLabels({tr("column"), tr("read as")});
  columnsTable->horizontalHeader()->setStretchLastSection(true);
  columnsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(columnsTable);

  analysis = new QLabel(this);
  analysis->setObjectName("analysis");
  analysis->setWordWrap(true);
  layout->addWidget(analysis);

  auto* form = new QFormLayout;
  sign = new QComboBox(this);
  sign->setObjectName("sign");
  sign->addItems({tr("as the file says"), tr("charge positive"), tr("discharge positive")});
  // If both flags are set, charge positive wins; with neither, the file's own convention applies.
  sign->setCurrentIndex(start.chargePositive      ? ChargePositive
                        : start.dischargePositive ? DischargePositive
                                                  : FromFile);
  form->addRow(tr("current sign"), sign);
  capacityAh = new QLineEdit(start.capacityAh, this);
  capacityAh->setObjectName("capacity_Ah");
  capacityAh->setToolTip(tr("capacity_Ah: needed for currents in A, mA or \u00b5A"));
  form->addRow(tr("cell capacity [Ah]"), capacityAh);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // This order matters: when the reader refuses the file, analyse() takes the number of columns
  // from the preview.
  readPreview();
  analyse(true);
  resize(560, 520);
}

// Null for a column outside 1 to the number of role boxes, so also when no boxes could be made.
QComboBox* ProfileImport::role(int column) const {
  return column >= 1 && column <= static_cast<int>(roles_.size())
             ? roles_[static_cast<std::size_t>(column - 1)]
             : nullptr;
}

void ProfileImport::readPreview() {
  // The first lines as written, split at the first separator they use;
  // at most a few KiB of each.
  std::ifstream in(path_.toStdString(), std::ios::binary);
  std::vector<QStringList> rows;
  std::string line;
  int widest = 0;
  // The row count is tested before the read, so reading stops once ten rows are kept. Blank lines
  // are skipped below and do not count towards the ten.
  while (static_cast<int>(rows.size()) < kPreviewRows && std::getline(in, line)) {
    if (line.size() > 4096) line.resize(4096);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark is removed before the tests below; left in, it would hide a leading
    // '#' and end up in the first cell.
    if (rows.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Each line picks its own separator: "0;1,5;25" is split at the semicolon into "0", "1,5" and
    // "25". A line starting with '#' stays whole in one cell, even if it contains separators. The
    // blank-line test above guarantees that front() has a character to look at.
    const std::size_t at = line.find_first_of(",;\t");
    const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    const QStringList fields = at == std::string::npos || line.front() == '#'
                                   ? QStringList{text}
                                   : text.split(QChar(line[at]));
    widest = std::max(widest, static_cast<int>(fields.size()));
    rows.push_back(fields);
  }
  preview->setRowCount(static_cast<int>(rows.size()));
  preview->setColumnCount(widest);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < static_cast<int>(rows[std::size_t(r)].size()); ++c)
      preview->setItem(r, c, new QTableWidgetItem(rows[std::size_t(r)][c]));
}

void ProfileImport::analyse(bool fillRoles) {
  const std::string columns = pickedColumns().toStdString();
  formats::profile::Options options;
  options.columns = columns;
  // A capacity stands in for the one asked below: the analysis is of the
  // header, not of the currents.
  options.capacityAh = 1;
  try {
    std::ifstream in(path_.toStdString(), std::ios::binary);
    if (!in) throw std::runtime_error("the file cannot be opened");
    const formats::profile::Reader reader(in, options);
    const formats::profile::Layout& found = reader.layout();
    const std::string text = formats::profile::layoutText(found);
    analysis->setText(toQString(text));
    // The marker is 14 characters long, hence at + 14; everything after it to the end of the text
    // goes into the sign box's first entry. Without the marker the entry ends after its colon.
    const std::size_t at = text.find("current sign: ");
    sign->setItemText(
        FromFile, tr("as the file says: %1")
                      .arg(at == std::string::npos ? QString() : toQString(text.substr(at + 14))));
    // Only the constructor asks for this. A rerun started by a role box must not rebuild the
    // boxes: that would overwrite the user's picks and replace the very box whose signal is being
    // handled.
    if (fillRoles) {
      columnsTable->setRowCount(found.columns);
      roles_.clear();
      for (int c = 1; c <= found.columns; ++c) {
        const QString name = c <= static_cast<int>(found.names.size())
                                 ? toQString(found.names[std::size_t(c - 1)])
                                 : tr("column %1").arg(c);
        columnsTable->setItem(c - 1, 0, new QTableWidgetItem(name));
        auto* box = new QComboBox(columnsTable);
        box->setObjectName(QString("role%1").arg(c));
        for (const QString& n : roleNames()) box->addItem(roleText(n), n);
        box->setCurrentIndex(box->findData(roleName(found, c)));
        // activated is emitted for the user's choice only, not for setCurrentIndex() above, so
        // filling the boxes leaves rolesChanged_ false.
        connect(box, &QComboBox::activated, this, [this] {
          rolesChanged_ = true;
          analyse(false);
        });
        columnsTable->setCellWidget(c - 1, 1, box);
        roles_.push_back(box);
      }
    }
  } catch (const std::exception& e) {
    // The role boxes keep their picks after a refusal, so the user can go on changing them until
    // the reader accepts the combination.
    analysis->setText(tr("The columns cannot be read as they are: %1").arg(e.what()));
    sign->setItemText(FromFile, tr("as the file says"));
    // The count is that of the widest previewed line: a '#' line followed by rows of three fields
    // gives three boxes. An empty preview gives none.
    if (fillRoles && roles_.empty()) {
      // Every column of the first row, for the user to name.
      const int count = preview->rowCount() > 0 ? preview->columnCount() : 0;
      columnsTable->setRowCount(count);
      for (int c = 1; c <= count; ++c) {
        columnsTable->setItem(c - 1, 0, new QTableWidgetItem(tr("column %1").arg(c)));
        auto* box = new QComboBox(columnsTable);
        box->setObjectName(QString("role%1").arg(c));
        for (const QString& n : roleNames()) box->addItem(roleText(n), n);
        connect(box, &QComboBox::activated, this, [this] {
          rolesChanged_ = true;
          analyse(false);
        });
        columnsTable->setCellWidget(c - 1, 1, box);
        roles_.push_back(box);
      }
    }
  }
}

QString ProfileImport::pickedColumns() const {
  // Until a box is changed, the starting text passes through untouched; from the first change on,
  // the boxes alone decide.
  if (!rolesChanged_) return startColumns_;
  QStringList picks;
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    const QString name = roles_[i]->currentData().toString();
    // Boxes set to time_s, ignored and current_A give "time_s=1,current_A=3". A role picked twice
    // is listed twice, and if every box is ignored the text is empty, which means the file's
    // header.
    if (!name.isEmpty()) picks << QString("%1=%2").arg(name).arg(i + 1);
  }
  return picks.join(',');
}

ImportChoice ProfileImport::choice() const {
  ImportChoice c;
  c.columns = pickedColumns();
  // With the first entry chosen both flags stay false, matching how the constructor reads them
  // back.
  c.chargePositive = sign->currentIndex() == ChargePositive;
  c.dischargePositive = sign->currentIndex() == DischargePositive;
  c.capacityAh = capacityAh->text();
  return c;
}

}  // namespace gui::ctrls
