// The wordgrist library: rewriting bytes by a dictionary, in memory or as a stream.
// Installed as <wordgrist/wordgrist.h>; see matching/replacer.h for how to use it.
#ifndef WORDGRIST_MATCHING_WORDGRIST_H_
#define WORDGRIST_MATCHING_WORDGRIST_H_

#include "matching/key_set.h"
#include "matching/plan.h"
#include "matching/replacer.h"

#endif  // WORDGRIST_MATCHING_WORDGRIST_H_
