// The one-program-at-a-time rule: an exclusive lock on a file in the
// runtime folder, held for the life of the process. A lock left by a
// program that died is taken over.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

class SingleInstanceLock {
public:
  explicit SingleInstanceLock(const QString &name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock &) = delete;
  SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

  // False when another running program holds the lock.
  bool acquire();
  static QString lockPath(const QString &name);

private:
  std::unique_ptr<QLockFile> lock_;
};
