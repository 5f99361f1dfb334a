// The driver interface under the engine: one open session with a database server, used by
// one thread at a time. The PostgreSQL and MySQL drivers implement it; tests can too.
#pragma once

#include <functional>
#include <string_view>

#include "common/error.h"
#include "storage/sql_args.h"

namespace pf {

// One row of a result, as texts. Valid only during the callback that receives it.
class RowView {
 public:
  virtual ~RowView() = default;
  virtual int size() const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual std::string_view Text(int column) const = 0;
};

using RowCallback = std::function<void(const RowView&)>;

struct Statement {
  std::string_view sql;  // in the driver's own placeholder syntax
  // Non-empty: the statement is prepared once per connection under this name and reused.
  std::string_view reuse_name;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Opens the session. The error text is the driver's message.
  virtual Error Connect() = 0;
  // Runs one statement with its parameters; on_row (may be null) receives each result row.
  virtual Error Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) = 0;
  // True once the session is unusable (lost, never opened); the pool then drops it.
  virtual bool Broken() const = 0;
};

}  // namespace pf
