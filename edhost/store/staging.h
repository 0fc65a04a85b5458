// SPDX-License-Identifier: Apache-2.0
// An import's entries, held in a temporary table of the store inside the
// import's own transaction rather than in memory: the file is read once,
// entry by entry, whatever its size; the entries are read back a page at a
// time beside the stored rows of their keys, and written by statements
// that each take a whole range of them. The table goes with the
// transaction, committed or not.
#ifndef EDHOST_STORE_STAGING_H
#define EDHOST_STORE_STAGING_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "store/store.h"

namespace edhost {

// An entry of the file, checked.
struct StagedEntry {
  StoreTable table = StoreTable::situations;
  std::size_t index = 0;  // its place in its array
  // The row it makes when it is created: the values given, the defaults of
  // the others.
  StoreRow row;
  std::vector<bool> given;  // the columns the file gives
  bool listGiven = false;   // a situation's own destinations field
  std::vector<std::string> list;
};

class Staging {
 public:
  explicit Staging(Store &store) : store_(store) {}

  // Makes the table, empty.
  bool create(std::string *error);
  // Adds the next entry of the file; the entries are sent in batches.
  bool add(const StagedEntry &entry, std::string *error);
  // Sends the last batch and makes the table ready to be read.
  bool finish(std::string *error);
  // The entries added: the last ordinal.
  std::size_t size() const { return ordinal_; }

  // Each entry whose key an earlier entry of its table gives, in file order.
  bool eachRepeat(const std::function<void(const StagedEntry &entry)> &take, std::string *error);
  // The keys of the destinations the file gives.
  bool destinationKeys(std::vector<std::string> *out, std::string *error);

  // Each entry in file order (of the one table, when only is set), with the
  // stored row of its key (nullptr when the store has none); the ordinal is
  // what put() takes. After each page of entries, done(last ordinal).
  using EachEntry =
      std::function<bool(std::size_t ordinal, const StagedEntry &entry, const StoreRow *stored)>;
  bool eachEntry(const StoreTable *only, const EachEntry &take,
                 const std::function<bool(std::size_t last)> &done, std::string *error);
  // Each key of a stored row that the file does not give, in key order (by
  // ID; by the bytes of the name); after each page of them, done(keys).
  bool eachAbsent(StoreTable which, const std::function<bool(const std::string &key)> &take,
                  const std::function<bool(const std::vector<std::string> &keys)> &done,
                  std::string *error);

  // The entry gives this SITINFO (its destination list written into the
  // stored one).
  bool setSitinfo(std::size_t ordinal, const std::string &sitinfo, std::string *error);
  // Writes the entries of the table with ordinals in (after, upTo]: creates
  // the rows the store lacks, and changes the others' columns the entries
  // give where they differ; creates and changes say whether there are any.
  bool put(StoreTable which, std::size_t after, std::size_t upTo, bool creates, bool changes,
           std::string *error);
  // Deletes the stored rows of the table with the keys.
  bool remove(StoreTable which, const std::vector<std::string> &keys, std::string *error);

 private:
  bool postgres() const { return store_.dialect() == Store::Dialect::postgres; }
  std::string table() const;
  bool send(std::string *error);
  // Runs the query a page at a time in the order of its first column,
  // handing on each row's values; rows of columns values.
  bool pages(const std::string &select, const std::string &from, const std::string &where,
             const char *order, std::size_t columns,
             const std::function<bool(const Texts &values, std::size_t row)> &take,
             const std::function<bool()> &done, std::string *error);

  Store &store_;
  std::size_t ordinal_ = 0;
  std::size_t batched_ = 0;
  std::vector<SqlValue> batch_;
};

}  // namespace edhost

#endif
