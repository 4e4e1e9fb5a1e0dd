// The parser of one open store: the store file, its work folder, its last error text, the
// layout facts of its header, the stop flag, the caller's windows and the per-store collections
// that the readers fill. Its operations are defined in the file of the layer they belong to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HarrowmereDll/ltp/HeapOnNode.h"
#include "HarrowmereDll/ltp/NamedPropertyMap.h"
#include "HarrowmereDll/messaging/FolderContainer.h"
#include "HarrowmereDll/ndb/BTreePage.h"
#include "HarrowmereDll/ndb/BlockDecoderClient.h"
#include "HarrowmereDll/ndb/BlockPlaceCache.h"
#include "HarrowmereDll/ndb/BtPageCache.h"
#include "HarrowmereDll/ndb/CFileLarge.h"
#include "HarrowmereDll/ndb/CSubnodeList.h"
#include "HarrowmereDll/ndb/DecodedBlockCache.h"
#include "HarrowmereDll/ndb/StoreLayout.h"
#include "HarrowmereDll/ndb/StoredBlockCache.h"
#include "HarrowmereDll/recovery/DeepRecoveryIndex.h"
#include "platform/Files.h"
#include "platform/OwnedFolder.h"
#include "platform/TreeControl.h"
#include "platform/Window.h"
#include "shared/ParserProtocol.h"

// File types: the header's client magic byte-swapped.
inline constexpr std::uint16_t kFileTypePst = 0x534D;  // "SM"
inline constexpr std::uint16_t kFileTypeOst = 0x534F;  // "SO"

// Image index of a folder item: by container class, else by name.
int FolderImageIndex(const std::wstring& name, const std::wstring& containerClass);
int FolderImageByName(const std::wstring& name);

struct ST_SNAPSHOT_HEADER;
// Reads only the header of a snapshot file (store path, temporary folder, deep flag).
bool ReadSnapshotHeader(const std::wstring& snapshotPath, ST_SNAPSHOT_HEADER& header, std::wstring& reason);
// Reads the whole snapshot (header, folder section and index copies) and checks it; the header is
// filled in. False, with a reason, when anything of it is cut short or inconsistent.
bool CheckSnapshot(const std::wstring& snapshotPath, ST_SNAPSHOT_HEADER& header, std::wstring& reason);
// The temporary base that produced a stored temporary folder: its last "PSTTempPath" level removed.
std::wstring SnapshotTempBase(const std::wstring& storedTempFolder);

// One folder node that the node B-tree walk collected for the folder build.
struct FolderEntry {
    std::uint32_t nid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    std::uint32_t parentNid = 0;
};

// Receives each message node of a folder during a list-mode node B-tree walk.
using MessageNodeVisitor = std::function<void(const NbtLeafEntry&)>;

// The calls that decode cyclic-encoded and inflate zlib-compressed blocks: the decoder client's
// by default; tests put in-process stand-ins in their place. Without a batch call, a batch is
// served one block at a time through the other two.
struct BlockDecoderCalls {
    bool (*decodeCyclic)(std::uint8_t* buffer, std::size_t length,
                         std::uint32_t key) = &DecodeCyclicViaHelper;
    bool (*inflate)(const std::uint8_t* data, std::size_t length,
                    std::vector<std::uint8_t>& inflated) = &InflateViaHelper;
    void (*decodeBatch)(std::span<DecoderJob> jobs) = nullptr;
    // A batch sent whose answer is taken later; both or neither (then batches are answered at once).
    void (*sendBatch)(const std::shared_ptr<DecoderBatch>& batch) = nullptr;
    void (*finishBatch)(DecoderBatch& batch) = nullptr;
};

// Where appended block data goes: a file, or a bounded buffer (defined with the block readers).
class BlockSink;
class CSCAttachment;
class CSCAttachmentList;
class CSCPropertySet;
class CSCRecipientList;
class CMessageInfo;

// Most bytes of one node's data that are read into memory as its list of blocks.
inline constexpr std::size_t kMaxNodeDataSize = 16u << 20;
// Modes of the property context reader: row mode spills only the transport headers.
inline constexpr int kPcModeInformation = 0;
inline constexpr int kPcModeRow = 1;
// The smallest node data that is read as a property context.
inline constexpr std::size_t kMinimumHeapData = 16;
// The blocks of a data tree's first level go to the decoder this many at a time as it is joined:
// their bytes fit one batch even when each block is as large as a data block may be.
inline constexpr std::size_t kTreeBlocksDecodedAhead = 64;

class CKRPstParcer {
public:
    CKRPstParcer(const std::wstring& tempBaseFolder, std::uint8_t deep);
    virtual ~CKRPstParcer();
    CKRPstParcer(const CKRPstParcer&) = delete;
    CKRPstParcer& operator=(const CKRPstParcer&) = delete;

    // ---- Store file and header ----
    // Opens the store file and checks its header; on false the error text says why.
    bool OpenStore(const std::wstring& storePath);
    // Closes the store file and empties the work folder.
    void ReleaseStore();
    void SetErrorText(const std::wstring& text) { m_errorText = text; }
    const std::wstring& GetErrorText() const { return m_errorText; }
    // The store's work folder, created when missing.
    std::wstring GetTempFolderPath();
    // Removes every work file of the store (the folder itself stays).
    void EmptyWorkFolder();
    // Makes the work folder "PSTTempPath" in this store's own private folder; false when none can be had.
    bool UsePrivateRoot();

    std::uint16_t GetFileType() const { return static_cast<std::uint16_t>(m_fileType); }
    StoreLayout GetLayout() const;
    int GetEncoding() const { return m_encoding; }
    bool IsDeep() const { return m_deep == 1; }
    std::int64_t GetFileSize() const { return m_fileSize; }
    // True when `length` bytes at `offset` lie wholly inside the file.
    bool LiesInFile(std::int64_t offset, std::int64_t length) const {
        return offset >= 0 && length >= 0 && length <= m_fileSize && offset <= m_fileSize - length;
    }
    // True when a block of `size` bytes at `offset` lies inside the file, past its header, and fits
    // the block buffer: the one test every block location read from the store passes before use.
    bool BlockFitsFile(std::int64_t offset, std::int64_t size) const {
        return offset > 0 && size <= static_cast<std::int64_t>(kMaxBlockSize) && LiesInFile(offset, size);
    }
    std::int64_t GetBbtRoot() const { return m_bbtRoot; }
    std::int64_t GetNbtRoot() const { return m_nbtRoot; }
    const std::wstring& GetStorePath() const { return m_storePath; }

    // ---- Stop flag and caller windows ----
    void SetStopFlag(std::int32_t value) { m_stopFlag.store(value); }
    std::int32_t GetStopFlag() const { return m_stopFlag.load(); }
    // The library's one poll: while the flag is STOP_FLAG_PAUSE sleep 300 ms and look again;
    // true when the loop that polls is to end (any value other than STOP_FLAG_RUN).
    bool ShouldStop() const;
    void SetParentWindows(platform::WindowHandle itemWindow, platform::WindowHandle progressWindow) {
        m_itemWindow = itemWindow;
        m_progressWindow = progressWindow;
    }

    // ---- Folder hierarchy and tree fill ----
    CFolderContainer& GetFolders() { return m_folders; }
    // Builds the folder hierarchy (node B-tree walk, deep scan in deep mode, folder details,
    // orphan passes) with progress in the two controls; a store loaded from a snapshot only
    // reads its name-to-id map. A stop during the walk returns the container unbuilt.
    CFolderContainer& ReadFolders(platform::WindowHandle statusText, platform::WindowHandle progressBar);
    void BuildFoldersFromEntries();
    void BuildFoldersDeep();
    // Reads one folder's property context and adds it; false when the block is unusable or
    // the folder has no display name.
    bool ReadFolderDetails(std::int64_t offset, std::int64_t size, std::uint32_t nid, std::uint64_t dataBid,
                           std::uint64_t subnodeBid, std::uint32_t parentNid);
    // Empties the collected folder entries and the seen-page list.
    void ClearFolderEntries();
    // Places orphans under parents that appeared meanwhile (seven passes), then at top level.
    void AttachOrphanFolders();
    // "Process <<S>> of <<T>>" and the progress bar at done * 100 / total.
    void ReportCountProgress(std::int64_t total, std::int64_t done);
    // "Process <<S>> of <<T>> bytes" against the file size.
    void ReportBytesProgress(std::int64_t bytesDone);
    // Sets the controls that a folder read reports its progress to.
    void SetProgressControls(platform::WindowHandle statusText, platform::WindowHandle progressBar) {
        m_statusControl = statusText;
        m_progressControl = progressBar;
    }
    std::wstring GetFolderName(platform::TreeItemHandle item) const;
    std::uint64_t FillFolderTree(platform::WindowHandle tree, platform::TreeItemHandle parentItem);
    std::uint64_t FillPstFolderTree(platform::WindowHandle tree, platform::TreeItemHandle parentItem);
    std::uint64_t FillOstFolderTree(platform::WindowHandle tree, platform::TreeItemHandle parentItem);
    // Inserts the record's children (not the record) under the item, each followed by its own
    // children; with nameImages 1 the names choose the images of the first level. True when at
    // least one child was inserted.
    bool InsertFolderBranch(ST_FOLDER_DETAILS& record, platform::WindowHandle tree,
                            platform::TreeItemHandle parentItem, int nameImages);
    void InsertOstFolderBranch(ST_FOLDER_DETAILS& record, platform::WindowHandle tree,
                               platform::TreeItemHandle item);

    // ---- Deep recovery index and recovery snapshots ----
    CKRDeepPstParcer& GetDeepIndex() { return *m_deepIndex; }
    // Writes the snapshot file; false when it can't be written whole.
    bool SaveSnapshot(const std::wstring& snapshotPath);
    // Restores folders and recovery indexes from the snapshot; false, with the error text set,
    // when the snapshot is damaged. Marks the store as loaded from a snapshot either way.
    bool LoadSnapshot(const std::wstring& snapshotPath);
    bool IsSnapshotLoaded() const { return m_snapshotLoaded == 1; }

    // Zeroes count bytes of the buffer and reads up to count bytes of the store at the offset.
    std::size_t ReadStore(std::int64_t offset, void* buffer, std::size_t count) const {
        return m_file.ReadAt(offset, buffer, count);
    }

    // ---- Page B-trees ----
    // Reads the counts of a page of the store's layout and checks them against the entry kind:
    // the 12/24-byte kind when bbt is true or the page is intermediate, else the node B-tree leaf
    // kind. Valid when cEntMax and cbEnt are those of the kind and cEnt <= cEntMax.
    bool CheckBtPage(std::span<const std::uint8_t> page, BtPageCounts& counts, bool bbt) const;
    // For each intermediate entry whose child page lies before the end of the file, appends its
    // key and its child's offset.
    void CollectChildPages(std::span<const std::uint8_t> entries, int count, int entrySize,
                           std::vector<std::uint64_t>& keys, std::vector<std::int64_t>& childPages) const;
    // Appends every folder node of a node B-tree leaf to the folder entries and steps the
    // progress control of the folder read.
    void CollectFolderEntries(std::span<const std::uint8_t> entries, int count, int entrySize);
    // One step of the folder walk: a leaf's folder nodes are collected, an intermediate page's
    // children are appended to the pending list.
    void WalkNbtPage(std::int64_t pageOffset, std::vector<std::int64_t>& pending);
    // Searches one block B-tree page: a leaf gives the block's offset and size, an intermediate
    // page the child page to descend to (0 when none).
    bool SearchBbtPage(std::int64_t pageOffset, std::uint64_t bid, std::int64_t& offset, std::int64_t& size,
                       std::int64_t& nextPage) const;
    // The file offset and size of a block. A found block is at most 65536 bytes and lies wholly
    // inside the file. Callers pass the store's block B-tree root.
    bool LookupBlock(std::int64_t root, std::uint64_t bid, std::int64_t& offset, std::int64_t& size);
    // The block B-tree part of LookupBlock: the search page by page from the root, or the place
    // it found before.
    bool SearchBlockTree(std::int64_t root, std::uint64_t bid, std::int64_t& offset, std::int64_t& size);
    // The same lookup in the deep recovery index (deep mode).
    bool LookupRecoveredBlock(std::uint64_t bid, std::int64_t& offset, std::int64_t& size);

    // ---- Deep scan ----
    // Reads the whole file page by page into the recovery index; a stop ends only the scan.
    void DeepScanFile();
    void ScanPage(std::int64_t offset, std::span<const std::uint8_t> page);
    void HarvestBbtLeaf(std::int64_t offset, std::span<const std::uint8_t> entries, int count, int entrySize);
    void HarvestNbtLeaf(std::span<const std::uint8_t> entries, int count, int entrySize);
    void ScanBlockTrailers(std::int64_t offset, std::span<const std::uint8_t> page);
    // Records a folder node the tree walk did not collect; false when it is not recorded.
    bool RecordRecoveredFolder(std::uint32_t nid, std::uint64_t bidData, std::uint64_t bidSub,
                               std::uint32_t nidParent);
    // The block with this BID in the block B-tree leaf page at the offset.
    bool SearchRecoveredBbtPage(std::int64_t pageOffset, std::uint64_t bid, std::int64_t& offset,
                                std::int64_t& size) const;
    // Where a recovery-index candidate puts the block: the record's own block when it is the one
    // asked for, else the block's entry in the leaf page the record names. False when the page
    // has no entry for it.
    bool RecoveredCandidateLocation(const ST_RECOVERED_BLOCK& record, std::uint64_t bid, std::int64_t& offset,
                                    std::int64_t& size) const;
    // Find mode: the child of the last entry whose key is not above the key (0 when none).
    // List mode: every child goes to the lists; returns 0.
    std::int64_t CollectChildPagesForKey(std::span<const std::uint8_t> entries, int count, int entrySize,
                                         std::uint64_t key, bool findMode,
                                         std::vector<std::int64_t>& childPages,
                                         std::vector<std::uint64_t>& keys) const;
    // Reads one page of a node B-tree walk: scans a leaf, or queues the children to follow.
    void ReadNbtPageForWalk(std::int64_t pageOffset, std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                            std::uint64_t& subnodeBid, std::unordered_set<std::int64_t>& visited,
                            std::vector<std::int64_t>& pending, const MessageNodeVisitor& visitor);
    // Scans the entries of a node B-tree leaf: find mode takes the node's block ids, list mode
    // hands every message node of the folder to the visitor.
    void ScanNbtLeafEntries(std::span<const std::uint8_t> entries, int count, int entrySize,
                            std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                            std::uint64_t& subnodeBid, const MessageNodeVisitor& visitor);
    // Walks the node B-tree from the start page. Find mode (key = a NID) gives the node's data
    // and subnode block ids (0 and 0 when a leaf was scanned without it); list mode (key = a
    // folder's NID) hands every message node of the folder to ListMessage. Returns 1 only when
    // the start page lies at or beyond the end of the file.
    int WalkNbt(std::int64_t startPage, std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                std::uint64_t& subnodeBid);
    // The same walk with the message nodes of list mode handed to the visitor.
    int WalkNbtWith(std::int64_t startPage, std::uint64_t key, bool findMode, std::uint64_t& dataBid,
                    std::uint64_t& subnodeBid, const MessageNodeVisitor& visitor);
    // Lists one message of a folder listing.
    void ListMessage(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid, int recovered);
    // List mode with this key hands every message node to the visitor, whatever its folder.
    static constexpr std::uint64_t kAnyFolder = UINT64_MAX;

    const std::vector<FolderEntry>& GetFolderEntries() const { return m_folderEntries; }

    // ---- Code pages of 8-bit texts ----
    // The code page of the store's 8-bit texts that name none (folder names, messages without a
    // code page): for an ANSI store the one its messages name most often over a sample of the
    // node B-tree's first message nodes, found at the first call after the store is opened; 0
    // (the setting's ANSI code page) when they name none, or for a Unicode store.
    int StoreCodePage();
    // The code page of a message's 8-bit texts (and of its recipients' and attachments'): the one
    // it names, else the store's.
    int MessageCodePage(const CSCPropertySet& properties);

    // ---- Message listing ----
    // Lists the messages of the folder the tree item shows: a progress total, then for each
    // listable message a progress step and its row, sent to the windows of SetParentWindows.
    void ListFolderMessages(platform::TreeItemHandle item);
    // The message nodes of the node B-tree by folder, in walk order within each folder: made by
    // one walk of the whole tree at the first listing, so that listing every folder of a store
    // walks the tree once rather than once per folder. False when that walk was stopped.
    bool IndexMessageNodes();
    // Lists the folder's messages of the deep recovery index (deep mode).
    void ListRecoveredMessages(std::uint32_t folderNid);
    // Lists one message found through the deep recovery index.
    void ReadRecoveredMessageRow(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid);
    // Reads the message's block at the offset into a row and sends it when the message is
    // listable. True when the row was sent or the block had been handled before.
    bool ReadMessageRow(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid, int recovered,
                        std::int64_t offset, std::int64_t size);

    // ---- Message information ----
    // Fills the record (reset by the caller) with the message's properties, attachments and
    // recipients; the work folder is emptied first.
    void GetMessageInformation(std::uint64_t dataBid, std::uint32_t nid, std::uint64_t subnodeBid,
                               CMessageInfo& info, int deepLookupFirst);
    // Fills the record (reset by the caller) with the message attached by the attachment: the
    // message whose property context is the subnode that the attachment's data names in the
    // attachment object's subnode tree, with its recipients and attachments. One level is read;
    // the attachments' ids lead to the next. The work folder is not emptied: the message that
    // holds the attachment keeps its files there. False when the attachment holds no message
    // there or it has no properties (the caller then empties the record).
    bool GetEmbeddedMessageInformation(const CSCAttachment& attachment, CMessageInfo& info);
    // Reads a message's properties, attachments and recipients from its property context and
    // subnode list into the record.
    void ReadMessageRecord(std::uint64_t dataBid, const CSubnodeList& subnodes, CMessageInfo& info);
    // One record per attachment object among the message's subnodes, in subnode order.
    void ReadAttachments(const CSubnodeList& subnodes, CSCAttachmentList& list);
    // Reads the attachment object of the subnode into the attachment's properties and ids;
    // false when the subnode holds no readable attachment object. A nameless attachment gets
    // a generated name with the given number.
    bool ReadAttachmentObject(std::uint64_t nid, const CSubnodeList& subnodes, CSCAttachment& attachment,
                              int number);
    // The recipients of the recipient table, or of a raw scan of its bytes when it is no table;
    // a scan reads 8-bit texts in the code page (0: the ANSI code page).
    void ReadRecipients(const CSubnodeList& subnodes, CSCRecipientList& list, int codePage = 0);
    // Adds a recipient for each name and address found in the bytes; the number added.
    std::size_t ScanRecipientsRaw(std::span<const std::uint8_t> data, CSCRecipientList& list,
                                  int codePage = 0);
    void AddScannedRecipient(const std::wstring& name, const std::wstring& address, CSCRecipientList& list);

    // ---- Attachment saving ----
    // Writes the attachment's data to a new file in the folder (the work folder when empty);
    // the file's path, or empty when nothing was written.
    std::wstring SaveAttachment(const std::wstring& folder, CSCAttachment& attachment);
    // Saves every attachment of the record, keeping each path in its record; the number written.
    int SaveAllAttachments(CMessageInfo& info, const std::wstring& folder);
    // SaveAttachment for image attachments only; no other attachment's data is decoded ahead.
    std::wstring SaveAttachmentForPreview(const std::wstring& folder, CSCAttachment& attachment);
    // Applies the attachment's times to the file its saved-file path names.
    void SetAttachmentFileTimes(CSCAttachment& attachment);

    // ---- Blocks, data trees and subnode trees ----
    // Looks the block up (bit 0 of the id ignored) and reads it as stored; the vector's size is
    // the block's size. False, with the vector empty, when the block is not found.
    bool ReadBlock(std::uint64_t bid, std::vector<std::uint8_t>& block, std::int64_t* offset = nullptr);
    // Makes a block readable (byte 2 then holds the heap signature 0xEC when it succeeded): by the
    // store's encoding first, then by a trial of the other encodings that leaves the store's
    // encoding as it is; a data tree is assembled when its data fits in 65536 bytes.
    void DecodeBlock(std::vector<std::uint8_t>& block, std::uint64_t bid);
    // Reads a subnode tree into the list; false when the id is 0 or its block is not found.
    bool ReadSubnodeTree(std::uint64_t subnodeBid, CSubnodeList& list, bool recoveredFirst);
    // Adds the entries of a subnode tree block (an SLBLOCK, or the SLBLOCKs an SIBLOCK names).
    void ParseSubnodeBlock(std::span<const std::uint8_t> block, CSubnodeList& list);
    // Appends the whole data of the subnode to the file, up to the limit, and gives its own
    // subnode block id (bit 0 cleared); nothing happens when the list does not hold the node id.
    // False when the data would pass the limit or a write failed (what was written is in the
    // file); `writeError` then gets the system's error number of the failed write (0 when the
    // limit was passed). With `newFileSize`, the file is one just made (empty) and its size
    // afterwards is stored there.
    bool AppendSubnodeData(std::uint64_t nid, const CSubnodeList& list, platform::ReadWriteFile& file,
                           std::uint64_t& subnodeBid, std::uint64_t limit = UINT64_MAX,
                           std::int64_t* newFileSize = nullptr, int* writeError = nullptr);
    // The most bytes one value can hold: no value can be larger than the store that holds it
    // (sixteen times that in a store whose blocks may be compressed).
    std::uint64_t ValueSizeLimit() const;
    // Starts a new allowance for the work folder, which may hold at most twice the value limit
    // between two emptyings (a message's spilled values and the attachments saved there).
    void ResetWorkFolderAllowance() { m_workBytesLeft = 2 * ValueSizeLimit(); }
    // Appends the data of a data tree (or of a single block) to the end of the file.
    void AppendDataTree(std::uint64_t bid, platform::ReadWriteFile& file);
    // Appends one data block, decoded by the store's encoding, to the end of the file.
    void AppendBlock(std::uint64_t bid, platform::ReadWriteFile& file);
    void SetBlockDecoderCalls(const BlockDecoderCalls& calls) { m_decoderCalls = calls; }
    // Sends the blocks that the store's encoding would send to the decoder (a data tree named
    // here stands for the blocks of its first level) in one batch ahead of their reading, and
    // keeps the answers in the cache of decoded blocks. Takes at most one batch: blocks past its
    // bounds are left to be decoded when read, and blocks of a batch in flight to that batch.
    void PrefetchDecodedBlocks(std::span<const std::uint64_t> bids);
    // As PrefetchDecodedBlocks, but the batch is left in flight: its answer is taken when a block
    // is not found decoded, or before the next batch goes.
    void SendDecodedBlocksAhead(std::span<const std::uint64_t> bids);
    // True when the store's blocks go to the decoder as a rule (cyclic encoding, or compression
    // where the layout compresses), so that reading them ahead pays.
    bool DecodesThroughHelper() const;
    // The most blocks of this store that one batch takes: a decoded block's answer is as long as
    // the block, an inflated one's may be as long as any, so compressed blocks go fewer a batch.
    std::size_t BlocksPerBatch() const;
    // The decoded blocks of a node's data: its one block, or each child of its data tree decoded
    // with its own id and kept apart (at most kMaxNodeDataSize bytes in all). False when the
    // block is not found.
    bool ReadNodeDataBlocks(std::uint64_t bid, HeapBlockList& blocks);
    // The same for data that is no heap (a table's row matrix): every block decoded by the
    // store's encoding, without the trial, which only recognises heaps. False when nothing is found.
    bool ReadPlainDataBlocks(std::uint64_t bid, HeapBlockList& blocks);

    // ---- Property contexts, table contexts and named properties ----
    // Adds the properties of a property context heap to the set in record order (nothing when the
    // heap is no property context; while the attachment switch is on any client signature is
    // taken). Subnode values are spilled to ".Bin" files in the work folder (row mode: only the
    // transport headers); attachment data (0x3701) in a subnode becomes its 4-byte subnode id,
    // marked CSCPropertyData::kSubnodeReference. The subnode list is the node's own.
    void ReadPropertyContext(const HeapBlockList& blocks, const CSubnodeList& subnodes, CSCPropertySet& set,
                             int mode);
    // The same for a heap held in one buffer.
    void ReadPropertyContext(const std::uint8_t* data, std::size_t length, const CSubnodeList& subnodes,
                             CSCPropertySet& set, int mode);
    // Reads the property context of a node's data in information mode into the set.
    void ReadMessageProperties(std::uint64_t dataBid, const CSubnodeList& subnodes, CSCPropertySet& set);
    // Appends a recipient for each row of a recipient table heap; the subnode list is the
    // table's own (it may hold the row matrix and large cells). True when the heap is a usable
    // table (an empty table adds no recipient); false when it is not, with nothing appended.
    bool ReadTableContext(const HeapBlockList& blocks, const CSubnodeList& tableSubnodes,
                          CSCRecipientList& list);
    // ReadTableContext on the subnode with this id of the owner's list (the recipient table
    // 0x0692 of a message), with the subnode's own subnode tree; false when it is not there.
    bool ReadSubnodeTable(std::uint64_t nid, const CSubnodeList& ownerSubnodes, CSCRecipientList& list);
    // Reads node 0x61 and appends its entries to the store's name-to-id map (nothing when the
    // store is being stopped or has no such node).
    void ReadNameToIdMap();
    // Gives each named property of the record its numeric name, GUID text and name text from the
    // map; one that is not in the map gets numeric name 0 and keeps its texts.
    void MapNamedProperties(CMessageInfo& record);
    const CNamedPropertyMap& GetNamedPropertyMap() const { return m_namedProperties; }

private:
    // Spills the data of the subnode (the value of property `id`) to a new ".Bin" file; false (no
    // file left) when the subnode is not in the list, the file can't be made or the data is
    // empty. A value that could not be kept whole is noted with NoteValueNotWhole.
    bool SpillSubnodeValue(std::uint16_t id, std::uint32_t nid, const CSubnodeList& subnodes,
                           std::wstring& path);
    // Keeps why a value could not be read whole: the error text, and for the message being read
    // the first such text, which its record gets.
    void NoteValueNotWhole(const std::wstring& text);
    // Adds a value held in a subnode: spilled, or for attachment data the marked subnode id.
    void AddSubnodeValue(std::uint16_t id, std::uint16_t type, std::uint32_t nid,
                         const CSubnodeList& subnodes, CSCPropertySet& set, int mode);
    bool ReadBtPage(std::int64_t pageOffset, std::uint8_t pageType, PageBuffer& page,
                    BtPageCounts& counts) const;
    int PageSize() const;
    // The bytes of the page ReadBtPage read into the buffer (the rest of the buffer is not read).
    std::span<const std::uint8_t> PageIn(const PageBuffer& buffer) const;
    // Reads the stored bytes of a block, from the cache of stored blocks when they are kept there;
    // bytes read from the file are kept there unless `keep` is false (a block whose bytes go to
    // the decoder, whose answer is kept instead).
    bool ReadBlockAt(std::int64_t offset, std::int64_t size, std::vector<std::uint8_t>& block,
                     bool keep = true) const;
    // Decodes a block by the store's encoding; true when it was a zlib stream and inflated.
    bool DecodeByStoreEncoding(std::vector<std::uint8_t>& block, std::uint64_t bid,
                               bool& inflationTried) const;
    // Inflation and cyclic decoding through the block decoder, each block sent at most once while
    // the cache of decoded blocks holds it; false (block unchanged) when it was not decoded.
    bool Inflate(std::vector<std::uint8_t>& block) const;
    bool DecodeCyclic(std::vector<std::uint8_t>& block, std::uint32_t key) const;
    void RunDecoderJobs(std::span<DecoderJob> jobs) const;
    // Reads the blocks the decoder would be sent (at most one batch, none found decoded already
    // nor in the batch in flight) into the batch's jobs.
    void CollectDecoderJobs(std::span<const std::uint64_t> bids, DecoderBatch& batch);
    // Keeps the served answers of the batch in the cache of decoded blocks, taking its buffers
    // over (the batch is left empty).
    void KeepDecodedAnswers(DecoderBatch& batch) const;
    // The decoder's answer for the block of the id stored at the offset, when it is kept (valid
    // until the cache of decoded blocks next changes); null otherwise.
    const std::vector<std::uint8_t>* AnswerKeptAt(std::int64_t offset, std::int64_t size,
                                                  std::uint64_t bid) const;
    // Takes the answer of the batch sent ahead, if any, into the cache.
    void TakeBlocksSentAhead() const;
    // Where the blocks of the batch sent ahead were read, in order; none when no batch is in flight.
    std::vector<std::int64_t> PlacesSentAhead() const;
    // Appends the blocks of the message at the place in m_messageNodes and of those after it in
    // its folder while one batch has room; the place after the last one taken.
    std::size_t AppendMessageRange(std::size_t at, std::vector<std::uint64_t>& blocks);
    // Sends a message's blocks and its subnodes' to the decoder before they are read, with those
    // of the messages that follow it in its folder while one batch has room (the messages of a
    // folder are mostly read one after the other); nothing when an earlier call sent them.
    void DecodeMessageBlocksAhead(std::uint32_t nid, std::uint64_t dataBid, const CSubnodeList& subnodes);
    // Appends the data blocks of the subnodes, and, once attachments are being saved, those of the
    // subnodes of each attachment object among them.
    void AppendSubnodeBlocks(const CSubnodeList& subnodes, std::vector<std::uint64_t>& blocks);
    // The first message nodes of the node B-tree, the sample StoreCodePage takes.
    std::vector<NbtLeafEntry> SampleMessageNodes() const;
    int SampleStoreCodePage();
    // The block id of the data an attachment holds in the subnode dataNid of its subnode tree; 0
    // when it holds none.
    std::uint64_t AttachmentDataBid(std::uint64_t subnodeBid, std::uint64_t dataNid);
    // Writes the attachment's data to a new file (SaveAttachment without the read-ahead).
    std::wstring WriteAttachment(const std::wstring& folder, CSCAttachment& attachment);
    // The attachments of a message just read, remembered by their ids for the read-ahead of their
    // data when they are saved one at a time.
    void RememberAttachments(const CSCAttachmentList& list);
    // Sends the data blocks of the attachment and of the remembered ones after it to the decoder
    // together, unless an earlier call sent them: attachments are mostly saved one after the
    // other, each in its own call.
    void DecodeAttachmentDataAhead(const CSCAttachment& attachment);
    void AssembleDataTree(std::vector<std::uint8_t>& block, std::uint64_t bid);
    // Appends one data block, decoded by the store's encoding, to the sink; its stored bytes are
    // kept in the cache of stored blocks unless `keepStored` is false.
    bool AppendBlockTo(std::uint64_t bid, BlockSink& sink, bool keepStored = true);
    bool AppendDataTreeTo(std::uint64_t bid, BlockSink& sink, int depth,
                          std::unordered_set<std::uint64_t>& childrenSeen);
    bool AppendDataTreeChildren(std::span<const std::uint8_t> tree, BlockSink& sink, int depth,
                                std::unordered_set<std::uint64_t>& childrenSeen);
    bool AppendDecodedBlock(std::vector<std::uint8_t>& block, std::uint64_t bid, BlockSink& sink) const;
    void AddSubnodeEntries(std::span<const std::uint8_t> block, CSubnodeList& list) const;
    platform::TreeItemHandle InsertFolderItem(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                              ST_FOLDER_DETAILS& record, bool nameForImage,
                                              std::int64_t itemData);
    platform::TreeItemHandle InsertGroupItem(platform::WindowHandle tree, platform::TreeItemHandle parent,
                                             const std::wstring& text, int image, std::int64_t itemData);
    // The "Other Folders" item under "Personal Folders", created on first use in one fill.
    platform::TreeItemHandle OtherFoldersItem(platform::WindowHandle tree, platform::TreeItemHandle personal,
                                              platform::TreeItemHandle& other);
    // Looks a collected folder entry's block up and reads the folder unless its block was read
    // already; false when it was (such an entry is not counted in the progress).
    bool ReadCollectedFolder(const FolderEntry& entry, std::unordered_set<std::int64_t>& readOffsets);

    std::uint8_t m_snapshotLoaded = 0;                // folders came from a recovery snapshot
    std::uint8_t m_deepLookupFirst = 0;               // block lookups ask the deep index first
    platform::WindowHandle m_statusControl{};         // status text of the current folder read
    platform::WindowHandle m_progressControl{};       // progress bar of the current folder read
    std::unique_ptr<CKRDeepPstParcer> m_deepIndex;    // the store's recovery index, made with the parser
    std::unordered_set<std::int64_t> m_seenList;      // file offsets already handled (listing, folder walk)
    std::unordered_set<std::uint32_t> m_listedNodes;  // node ids listed in the current listing
    std::vector<NbtLeafEntry> m_messageNodes;         // every message node, by folder (stable)
    std::unordered_map<std::uint32_t, std::size_t> m_messagePositions;  // node id to its first place there
    bool m_messageNodesIndexed = false;
    // The places in m_messageNodes whose blocks the last message read sent ahead to the decoder.
    std::size_t m_decodedAheadFrom = 0;
    std::size_t m_decodedAheadUntil = 0;
    // The attachments of the message read last (ids only: the records belong to the caller), and
    // the places among them whose data blocks were sent ahead to the decoder.
    struct AttachmentIds {
        std::uint64_t nid = 0;         // the attachment object's subnode
        std::uint64_t subnodeBid = 0;  // its subnode tree
        std::uint64_t dataNid = 0;     // the subnode there that holds its data; 0 for none
    };
    std::vector<AttachmentIds> m_attachmentsRead;
    std::size_t m_attachmentsAheadFrom = 0;
    std::size_t m_attachmentsAheadUntil = 0;
    bool m_attachmentsBeingSaved = false;      // the caller has saved an attachment of this store
    std::vector<FolderEntry> m_folderEntries;  // folder nodes collected by the node B-tree walk
    std::unordered_set<std::uint64_t> m_collectedFolderKeys;  // m_folderEntries hashed, during a deep scan
    std::uint8_t m_deep = 0;                                  // deep mode: on only when exactly 1
    std::uint8_t m_attachmentSwitch = 0;                      // 1 while a message's attachments are read
    std::wstring m_workFolder;                                // folder of the store's ".Bin" work files
    std::wstring m_privateRoot;                               // private folder made for this store, if any
    bool m_workFolderHandedOut = true;  // its path was handed out (files may be in it) since it was emptied
    bool m_workFolderReady = false;     // the work folder is claimed as this process's
    std::wstring m_errorText;           // last error text
    std::wstring m_attachmentFolder;    // folder an attachment file was last made in
    std::int32_t m_ansi = 0;            // 1 for the ANSI layout
    std::int32_t m_encoding = 0;        // 0 none, 1 permute, 2 cyclic (bCryptMethod)
    CFileLarge m_file;                  // the store file
    std::int64_t m_fileSize = 0;        // length of the store file when opened
    std::uint64_t m_workBytesLeft = 0;  // bytes the work folder may still take
    std::wstring m_valuesNotWhole;      // why a value of the message being read was not read whole
    std::wstring m_spillPrefix;         // GUID text that starts this store's spill names
    std::uint64_t m_spillCounter = 0;   // the number of the last spill file
    std::int64_t m_bbtRoot = 0;         // file offset of the block B-tree root page
    std::int64_t m_nbtRoot = 0;         // file offset of the node B-tree root page
    CFolderContainer m_folders;         // the store's folder hierarchy
    platform::WindowHandle m_itemWindow{};      // receives UM_PST_ITEM
    platform::WindowHandle m_progressWindow{};  // receives UM_PARSER_PROGRESS
    std::atomic<std::int32_t> m_stopFlag{STOP_FLAG_STOP};
    // The work folder as last checked, kept open for emptying it again.
    platform::OwnedFolderHandle m_workFolderHandle;
    std::wstring m_storePath;           // path as passed to OpenStore
    std::uint8_t m_fourK = 0;           // 1 for the 4 KB-page layout
    std::uint32_t m_fileType = 0x534D;  // wMagicClient byte-swapped: "SM" PST, "SO" OST
    BlockDecoderCalls m_decoderCalls{&DecodeCyclicViaHelper, &InflateViaHelper, &DecodeBlocksViaHelper,
                                     &SendBlocksToHelper,
                                     &FinishBlocksViaHelper};  // cyclic decoding and zlib inflation
    mutable CDecodedBlockCache m_decodedBlocks;                // what the decoder answered, by stored bytes
    mutable std::shared_ptr<DecoderBatch> m_batchSentAhead;    // sent, its answer not taken yet
    mutable CBtPageCache m_pageCache;                          // B-tree pages read last
    CBlockPlaceCache m_blockPlaces;                            // places of the blocks looked up last
    mutable CStoredBlockCache m_storedBlocks;                  // blocks read last, as stored
    CNamedPropertyMap m_namedProperties;                       // the store's name-to-id map (node 0x61)
    int m_storeCodePage = 0;                                   // see StoreCodePage, once m_storeCodePageKnown
    bool m_storeCodePageKnown = false;                         // reset when a store is opened
};
