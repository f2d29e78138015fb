#include "engine/vfs_tree_walk.h"

#include "engine/vfs_tree.h"

#include <vector>

bool VFSTreeBuilder::isVisitable(const VFSDirNode *folder, const QString &path) const
{
  return folder->filled != 0 || !path.isEmpty();
}

static bool isEmptyFolder(const VFSDirNode *folder)
{
  return folder->folderCount() == 0 && folder->fileCount() == 0;
}

int VFSTreeNodeStripper::visit(VFSDirNode *folder, const QString &path, int)
{
  if (!isVisitable(folder, path))
    return 0;
  int removed = 0;
  for (int i = 0; i < folder->folderCount();) {
    if (isEmptyFolder(folder->folderAt(i))) {
      folder->removeFolderAt(i);
      removed++;
    } else {
      i++;
    }
  }
  return removed;
}

int VFSTreeNodeStripper::leave(VFSDirNode *parent, int childIndex, int)
{
  if (childIndex < 0 || childIndex >= parent->folderCount() || !isEmptyFolder(parent->folderAt(childIndex)))
    return 0;
  parent->removeFolderAt(childIndex);
  return 1;
}

int walkTree(VFSDirNode *start, const QString &startPath, bool flagValue, int maximumDepth,
             int maximumCount, VFSTreeBuilder &visitor)
{
  if (!start)
    return 0;
  if (flagValue && !start->parent)
    start->clear();
  int total = visitor.visit(start, startPath, 0);
  // One child index per level; it grows with the tree, so no depth overruns it.
  std::vector<int> nextChild(1, 0);
  size_t depth = 0;
  VFSDirNode *current = start;
  while (current) {
    if (current->folderCount() == 0 && !current->parent)
      break;
    if (maximumCount >= 0 && total > maximumCount)
      break;
    if (nextChild[depth] < current->folderCount()) {
      VFSDirNode *child = current->folderAt(nextChild[depth]);
      nextChild[depth]++;
      if (maximumDepth >= 0 && depth + 1 > static_cast<size_t>(maximumDepth))
        continue;
      if ((child->filled != 0) != flagValue)
        total += visitor.visit(child, child->fullPath(), 0);
      depth++;
      if (nextChild.size() <= depth)
        nextChild.push_back(0);
      nextChild[depth] = 0;
      current = child;
    } else {
      if (depth == 0)
        break;
      nextChild[depth] = 0;
      current = current->parent;
      depth--;
      const int answer = visitor.leave(current, nextChild[depth] - 1, 0);
      if (answer != 0)
        nextChild[depth]--;
      total += answer;
    }
  }
  return total;
}
