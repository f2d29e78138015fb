// The roles an engine may play beyond scanning its volume and reading back
// what it found (RecoveryEngine). An engine takes on only the roles it plays,
// and the job that makes it gets those roles with it: a job asks for the role
// it needs, and an engine without that role is never asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

class QString;
class RecoveryEngine;
class VFSDirNode;
struct ScanSummary;
struct part_desc;
struct part_list_node;

// Copies the engine's partition into an image file.
class ImageCreator {
public:
  // True when the copy ran to its end or was stopped on the way (the engine
  // then says stopped); false when there was nothing to copy or the file
  // could not be created or filled.
  virtual bool createImage(const QString &imagePath) = 0;

protected:
  ~ImageCreator() = default;
};

// Walks the engine's disk for partitions that no table lists any more.
class LostPartitionSearch {
public:
  // What the walk found, for the caller to free; when it found nothing, the
  // disk's own table, or null when the disk has none (or there is no disk).
  virtual part_list_node *searchLostPartitions() = 0;

protected:
  ~LostPartitionSearch() = default;
};

// Works on a partition handed to it (one the search found) in place of the
// one its volume names: lists the partition's files by its file system, and
// its scan carves that partition.
class DirectoryReader {
public:
  // Before the engine is prepared; the partition stays the caller's.
  virtual void setPartition(part_desc *partition) = 0;
  // Fills `folder` with the files the partition's file system lists, live
  // and deleted.
  virtual ScanSummary listDirectory(VFSDirNode *folder) = 0;

protected:
  ~DirectoryReader() = default;
};

// Byte ranges of a file system, first and last byte, from its start.
using ClaimedRanges = std::vector<std::pair<uint64_t, uint64_t>>;

// Lists a file system and knows where the files it listed lie.
class ListingClaims {
public:
  // After a scan that could not read part of a folder: true, with the
  // ranges the live files it listed hold. False after a scan that read
  // every folder whole: what it did not list is free space.
  virtual bool claimsAfterUnreadFolders(ClaimedRanges *claimed) const = 0;

protected:
  ~ListingClaims() = default;
};

// Carves what a listing may have missed: the files of a folder that could
// not be read still hold allocated clusters, which free-space carving skips.
class UnclaimedSpaceCarving {
public:
  // After prepareScan: the next scan carves, besides the free space, every
  // byte of the partition that no range of `claimed` (from the file
  // system's start) holds. Nothing changes for a scan that carves its
  // partition whole anyway.
  virtual void carveUnclaimedToo(const ClaimedRanges &claimed) = 0;

protected:
  ~UnclaimedSpaceCarving() = default;
};

// A newly made engine and the roles it plays; a role it does not play is null.
struct RecoveryEngineRoles {
  RecoveryEngineRoles() = default;
  RecoveryEngineRoles(std::nullptr_t) {}
  // The roles are those of the engine's own class, which is why a pointer
  // already turned into a plain RecoveryEngine is refused.
  template <class Engine>
  RecoveryEngineRoles(Engine *made) : engine(made)
  {
    static_assert(!std::is_same_v<Engine, RecoveryEngine>, "give the engine's own class: its roles are read off it");
    if constexpr (std::is_base_of_v<ImageCreator, Engine>)
      imageCreator = made;
    if constexpr (std::is_base_of_v<LostPartitionSearch, Engine>)
      partitionSearch = made;
    if constexpr (std::is_base_of_v<DirectoryReader, Engine>)
      directoryReader = made;
    if constexpr (std::is_base_of_v<ListingClaims, Engine>)
      listingClaims = made;
    if constexpr (std::is_base_of_v<UnclaimedSpaceCarving, Engine>)
      unclaimedCarving = made;
  }

  RecoveryEngine *engine = nullptr;
  ImageCreator *imageCreator = nullptr;
  LostPartitionSearch *partitionSearch = nullptr;
  DirectoryReader *directoryReader = nullptr;
  ListingClaims *listingClaims = nullptr;
  UnclaimedSpaceCarving *unclaimedCarving = nullptr;
};
