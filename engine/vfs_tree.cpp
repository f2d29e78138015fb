#include "engine/vfs_tree.h"

#include <QWriteLocker>

#include <limits>
#include <utility>

void addScanSummary(ScanSummary &totals, const ScanSummary &step)
{
  totals.filesFound += step.filesFound;
  totals.foldersFound += step.foldersFound;
  totals.totalBytes += step.totalBytes;
  totals.stopped = totals.stopped || step.stopped;
  totals.fastScanLimited = totals.fastScanLimited || step.fastScanLimited;
  if (totals.failure.isEmpty())
    totals.failure = step.failure;
  totals.folderEntriesUnreadable = totals.folderEntriesUnreadable || step.folderEntriesUnreadable;
}

QDateTime timeFromEpoch(qint64 seconds)
{
  return seconds != 0 ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

VFSFileNode::VFSFileNode(const QString &name, VFSDirNode *parent, quint8 recoverablePercent,
                         const QDateTime &modificationTime, quint64 size, quint64 startOffset,
                         quint8 engineSlot, quint64 metadataAddress, const QVector<VFSExtent> *runs,
                         quint8 readerFlag)
    : name(name),
      parent(parent),
      modificationTime(modificationTime),
      startOffset(startOffset),
      size(size),
      metadataAddress(metadataAddress),
      recoverablePercent(recoverablePercent),
      engineSlot(engineSlot),
      readerFlag(readerFlag)
{
  if (!runs || size == 0)
    return;
  // The runs needed to reach `size`; runs may come from a damaged session
  // file, and a reversed one holds no byte.
  const quint64 maximum = std::numeric_limits<quint64>::max();
  quint64 total = 0;
  int needed = 0;
  int last = -1;
  for (int i = 0; i < runs->size(); i++) {
    const VFSExtent &extent = runs->at(i);
    if (extent.lastByte < extent.firstByte)
      continue;
    needed++;
    last = i;
    const quint64 length = extent.lastByte - extent.firstByte + 1;  // 0: the whole 64-bit range
    total = (length == 0 || total > maximum - length) ? maximum : total + length;
    if (total >= size)
      break;
  }
  if (needed == 0)
    return;
  auto keep = [](const VFSExtent &extent) {
    VFSFileRun run;
    run.firstByte = extent.firstByte;
    run.lastByte = extent.lastByte;
    run.dataMark = extent.dataMark;
    return run;
  };
  if (needed == 1) {
    singleRun_ = keep(runs->at(last));
    hasSingleRun_ = 1;
    return;
  }
  auto chain = std::make_shared<std::vector<VFSFileRun>>();
  chain->reserve(static_cast<size_t>(needed));
  for (int i = 0; i <= last; i++) {
    if (runs->at(i).lastByte >= runs->at(i).firstByte)
      chain->push_back(keep(runs->at(i)));
  }
  // The vector is complete and never changes again, so links into it hold.
  for (size_t i = 0; i < chain->size(); i++) {
    (*chain)[i].previous = i > 0 ? &(*chain)[i - 1] : nullptr;
    (*chain)[i].next = i + 1 < chain->size() ? &(*chain)[i + 1] : nullptr;
  }
  runs_ = std::move(chain);
}

VFSDirNode::VFSDirNode(const QString &name, VFSDirNode *parent)
    : name(name), parent(parent), ownTree_(parent ? nullptr : std::make_unique<VFSTree>()),
      tree_(parent ? parent->tree_ : ownTree_.get())
{
  // A folder gets its number when its parent stores it.
  if (!parent) {
    QWriteLocker lock(&tree_->lock());
    enroll();
  }
}

VFSDirNode::VFSDirNode(const QString &name, VFSTree &tree) : name(name), parent(nullptr), tree_(&tree)
{
  QWriteLocker lock(&tree_->lock());
  enroll();
}

VFSDirNode::~VFSDirNode()
{
  // A folder taken out of its tree gave its numbers back already.
  if (id_ != 0) {
    QWriteLocker lock(&tree_->lock());
    withdraw(this);
  }
  releaseChildren();
}

void VFSDirNode::enroll()
{
  id_ = ++tree_->lastId_;
  tree_->folders_.insert(id_, this);
}

void VFSDirNode::withdraw(VFSDirNode *top)
{
  std::vector<VFSDirNode *> pending{top};
  while (!pending.empty()) {
    VFSDirNode *folder = pending.back();
    pending.pop_back();
    folder->tree_->folders_.remove(folder->id_);
    folder->id_ = 0;
    for (const std::unique_ptr<VFSDirNode> &child : folder->folders_)
      pending.push_back(child.get());
  }
}

// Iterative, so a very deep tree cannot exhaust the stack of the thread that
// drops it.
void VFSDirNode::releaseChildren()
{
  std::vector<std::unique_ptr<VFSDirNode>> pending = std::move(folders_);
  folders_.clear();
  files_.clear();
  while (!pending.empty()) {
    std::unique_ptr<VFSDirNode> folder = std::move(pending.back());
    pending.pop_back();
    for (std::unique_ptr<VFSDirNode> &child : folder->folders_)
      pending.push_back(std::move(child));
    folder->folders_.clear();
  }
}

VFSDirNode *VFSDirNode::appendFolder(const QString &name)
{
  return insertFolder(folderCount(), name);
}

VFSDirNode *VFSDirNode::insertFolder(int index, const QString &name)
{
  auto folder = std::make_unique<VFSDirNode>(name, this);
  VFSDirNode *stored = folder.get();
  QWriteLocker lock(&tree_->lock());
  stored->enroll();
  const size_t position = index < 0 ? 0 : std::min(static_cast<size_t>(index), folders_.size());
  folders_.insert(folders_.begin() + static_cast<std::ptrdiff_t>(position), std::move(folder));
  return stored;
}

VFSFileNode *VFSDirNode::appendFile(VFSFileNode file)
{
  file.parent = this;
  auto stored = std::make_unique<VFSFileNode>(std::move(file));
  VFSFileNode *address = stored.get();
  QWriteLocker lock(&tree_->lock());
  files_.push_back(std::move(stored));
  return address;
}

void VFSDirNode::removeFolderAt(int index)
{
  std::unique_ptr<VFSDirNode> removed;
  {
    QWriteLocker lock(&tree_->lock());
    if (index < 0 || static_cast<size_t>(index) >= folders_.size())
      return;
    removed = std::move(folders_[static_cast<size_t>(index)]);
    folders_.erase(folders_.begin() + index);
    withdraw(removed.get());
  }
}

void VFSDirNode::clear()
{
  QWriteLocker lock(&tree_->lock());
  for (const std::unique_ptr<VFSDirNode> &child : folders_)
    withdraw(child.get());
  releaseChildren();
  filled = 0;
}

QString VFSDirNode::fullPath() const
{
  std::vector<const VFSDirNode *> chain;
  for (const VFSDirNode *folder = this; folder; folder = folder->parent)
    chain.push_back(folder);
  const VFSDirNode *root = chain.back();
  QString path = root->name;
  if (!root->name.contains(QLatin1Char(':')))
    path += QLatin1Char('/');
  for (auto folder = chain.rbegin() + 1; folder != chain.rend(); ++folder)
    path += (*folder)->name + QLatin1Char('/');
  return path;
}

QString nextSplitFolderName(const QString &name)
{
  const int dash = name.lastIndexOf(QLatin1Char('-'));
  if (dash >= 0) {
    const QString digits = name.mid(dash + 1);
    bool isNumber = !digits.isEmpty();
    for (QChar c : digits)
      isNumber = isNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qulonglong number = isNumber ? digits.toULongLong(&isNumber) : 0;
    if (isNumber && number < std::numeric_limits<qulonglong>::max())
      return name.left(dash + 1) + QStringLiteral("%1").arg(number + 1, 4, 10, QLatin1Char('0'));
  }
  return name + QStringLiteral("-0001");
}

VFSDirNode *folderWithRoom(VFSDirNode *folder)
{
  if (folder->fileCount() < kFolderFileLimit || !folder->parent)
    return folder;
  return folder->parent->appendFolder(nextSplitFolderName(folder->name));
}
