// Texts of a property list read from outside that are not UTF-8 (an ASCII-typed binary string
// holding bytes above 127, an XML file in another encoding) are repaired as the tree is read.
// libplist keeps such bytes as they are, but its writers cut the text at the first bad byte or
// write a binary list that does not read back at all, so a tree the program read and wrote again
// lost or damaged data. Each bad sequence becomes U+FFFD, the text the program already showed.
#pragma once

namespace PlistTextRepair {
// Repairs every string value and dictionary key below `root` (a libplist node; null is
// allowed). A dictionary key that is repaired moves to the end of its dictionary; when its
// repaired text is already a key there, the later value replaces the earlier one. Walks without
// recursion.
void repair(void* root);
}
