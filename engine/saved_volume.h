// A scan kept in a session file, offered again in the volume list: the volume
// it was made on is rebuilt from the file's descriptor for its row, and
// matched to the live volume the result is loaded from.
#pragma once

#include <memory>

class Volume;
class VolumeManager;
struct RecoveryJobContext;
struct VolumeDescriptor;

struct SavedVolume {
  std::unique_ptr<Volume> owner;  // a partition's disk owns the partition
  Volume *shown = nullptr;        // the volume of the row; null for an unknown kind
};

// The volume as it was scanned. A saved lost-partition search also reads the
// partitions it found into `job`, as entries of the table kind the live disk
// has now (of none when it is gone), unless the job holds found partitions
// already.
SavedVolume restoreSavedVolume(const VolumeDescriptor &saved, const VolumeManager *volumes, RecoveryJobContext *job);

// The volume a saved result is loaded from: an image's rebuilt volume
// (`restored`) while its file is there at the size it was scanned at, else
// the live disk or partition the descriptor names. Null when it is gone.
Volume *liveSavedVolume(const VolumeDescriptor &saved, const VolumeManager *volumes, Volume *restored);
