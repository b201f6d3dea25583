// The import dialog of File -> Open load profile...: the first rows of the
// file, the columns the reader found with their units and roles, the sign
// convention with how it was detected, and the capacity; each can be
// changed before the file is opened, as spreadsheet programs import CSV.
//
// The columns picked here are carried to the reader in the columns
// option's form ("time_s=1,current_A=3"), the same text the command-line
// tool takes, so that a session keeps them as text.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace gui::ctrls {

// What the user chose.
struct ImportChoice {
  QString columns;  // the columns option's text; empty: the file's header
  bool chargePositive = false;
  bool dischargePositive = false;
  QString capacityAh;  // as typed, in the user's decimal form
};

class ProfileImport final : public QDialog {
 public:
  // The rows the preview shows at most.
  static constexpr int kPreviewRows = 10;
  // Role choices of a column, in the columns option's names; "" ignores it.
  static const std::vector<QString>& roleNames();
  // The sign box's entries.
  enum Sign { FromFile = 0, ChargePositive = 1, DischargePositive = 2 };

  ProfileImport(QWidget* parent, const QString& path, const ImportChoice& start);

  ImportChoice choice() const;

  QTableWidget* preview = nullptr;       // the first rows as written
  QTableWidget* columnsTable = nullptr;  // name, role (a combo box per row)
  QComboBox* sign = nullptr;
  QLineEdit* capacityAh = nullptr;
  QLabel* analysis = nullptr;  // what the reader makes of the columns, or why it refuses them

  // The role combo box of a column (from 1).
  QComboBox* role(int column) const;

 private:
  void readPreview();
  // Runs the reader's header analysis with the choices as they are and shows
  // what it found; with `fillRoles`, sets the role boxes to its findings.
  void analyse(bool fillRoles);
  QString pickedColumns() const;

  QString path_;
  QString startColumns_;
  bool rolesChanged_ = false;
  std::vector<QComboBox*> roles_;
};

}  // namespace gui::ctrls
