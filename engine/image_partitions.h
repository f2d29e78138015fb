// The file systems of a whole-disk image: an image whose first sector holds a
// partition table (a copy of a USB stick or of a disk) has its partitions
// listed one by one, each in a folder of its own, as found partitions are.
#pragma once

class DiskVolume;
class Volume;

// A disk volume for the image with one partition per data partition of its
// table that the listing engine reads, in table order, named as found
// partitions are ("<n> <KIND>"): each is read inside the image file at its
// start. Null for an image without a table (a partition's image) or one
// whose partitions the listing engine reads none of. Owned by the caller.
DiskVolume *makeImagePartitionsDisk(const Volume *image);
