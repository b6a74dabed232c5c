#pragma once
// Building and starting a media file's graph quickly: what the framework
// would otherwise do anew for every graph, or more of than a session needs,
// done once or left out, with the same elements and pictures as result.

#include <vector>

struct _GstElement;

namespace DShowMgr {

// The decoding bin's list of the elements that can take a stream (parsers
// first, then by rank and name, as the bin orders it), kept for the whole
// process and made again only when the set of installed elements changes;
// the bin would otherwise list and sort every installed element for each
// graph. For a uridecodebin or a decodebin.
void UseSharedElementList(_GstElement* pDecodeBin);

// The streams the shared element list has answered for, in this process.
int SharedElementListAnswers();

// A one-frame grab: decoders that can decode a picture on several threads
// split each picture (slices) rather than decode several pictures at once,
// which makes the first picture wait for the threads' later ones and costs
// a thread per processor started and ended for one frame.
void DecodeOnePictureAtATime(_GstElement* pPipeline);

// Files played at the same time share the processors: a decoder that
// decodes several pictures at once takes a thread per processor by itself,
// and with several files playing those threads outnumber the processors and
// spend their time waiting on one another. Counts the pipeline as a file
// playing for as long as it exists, and has each video decoder in it take,
// when its stream starts, the threads DecoderThreadsFor gives for the
// processors this process may run on and the files playing then.
void ShareProcessorsWithOtherFiles(_GstElement* pPipeline);

// The threads a file's video decoder takes while `files` files play on
// `processors` processors: 0 (the decoder's own choice) for a file alone,
// else the file's share of the processors, at least one.
int DecoderThreadsFor(int processors, int files);

// The processors this process may run on (its affinity, which a user or a
// container may have narrowed), else every processor the system has.
int ProcessorsToRunOn();

// The pipelines counted by ShareProcessorsWithOtherFiles that still exist.
int FilesPlaying();

// Links each element of a chain of raw media to the next ("src" to "sink"),
// checking their pads' templates only: the types are settled when the
// stream flows. False when a link failed.
bool LinkRawChain(const std::vector<_GstElement*>& chain);

}  // namespace DShowMgr
