// A depth-first walk over a folder subtree with a visitor, and the visitor
// that removes the empty folders a file-system listing leaves behind.
#pragma once

#include <QString>

class VFSDirNode;

class VFSTreeBuilder {
public:
  virtual ~VFSTreeBuilder() = default;
  // A folder reached by the walk, with its full path; answers a count.
  virtual int visit(VFSDirNode *folder, const QString &path, int argument) = 0;
  // The walk came back up to `parent` from its child at `childIndex`. A
  // non-zero answer says that child was removed.
  virtual int leave(VFSDirNode *parent, int childIndex, int argument) = 0;

  bool isVisitable(const VFSDirNode *folder, const QString &path) const;
};

class VFSTreeNodeStripper : public VFSTreeBuilder {
public:
  int visit(VFSDirNode *folder, const QString &path, int argument) override;
  int leave(VFSDirNode *parent, int childIndex, int argument) override;
};

// Visits `start`, then every folder below whose filled flag differs from
// `flagValue`, and leaves every folder; answers the sum of the visitor's
// answers. A negative `maximumDepth` or `maximumCount` means no limit. With
// `flagValue` set, a root start folder is emptied first.
int walkTree(VFSDirNode *start, const QString &startPath, bool flagValue, int maximumDepth,
             int maximumCount, VFSTreeBuilder &visitor);
