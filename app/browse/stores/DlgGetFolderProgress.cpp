/*
 * A store's folders are read in Work, which hands the library plain handles for the tree, the
 * store's node, the status text and the bar. The handles are taken in the constructor, so Work
 * itself touches no control. Progress codes coming back switch the button between skipping the
 * scan and cancelling the reading.
 */
#include "app/browse/stores/DlgGetFolderProgress.h"

#include "app/browse/stores/FoldersTree.h"
#include "app/model/ParserLibrary.h"
#include "shared/ParserProtocol.h"

CDlgGetFolderProgress::CDlgGetFolderProgress(wxWindow* parent, CParserLibrary* parser, CSCFoldersTree* tree,
                                             wxTreeItemId storeNode)
    : CParserProgressDialog(parent, parser),
      m_tree(tree),
      m_treeWindow(tree != nullptr ? tree->Handle() : platform::WindowHandle::Null),
      m_storeNode(tree != nullptr ? tree->HandleOf(storeNode) : platform::TreeItemHandle::Null) {
    auto* body = new wxBoxSizer(wxVERTICAL);
    // Paths of folders can be long: the text is cut in the middle rather than widening the box.
    m_status = new wxStaticText(this, 1121, wxString(), wxDefaultPosition, wxSize(360, -1),
                                wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    body->Add(m_status, 0, wxEXPAND);
    Finish(body);
    m_barWindow = std::make_unique<ProgressBarWindow>(m_gauge);
    m_statusWindow = std::make_unique<StatusTextWindow>(m_status);
}

void CDlgGetFolderProgress::Work() {
    if (m_parser == nullptr) return;
    m_parser->SetPSTParentGUI(Handle(), Handle());
    m_parser->FillAllPstFolderInTree(m_treeWindow, m_storeNode, m_statusWindow->Handle(),
                                     m_barWindow->Handle());
}

void CDlgGetFolderProgress::OnParserProgress(platform::WParam code, platform::LParam) {
    if (code == PROGRESS_SHOW_SKIP) {
        m_cancel->SetLabel(L"Skip");
    } else if (code == PROGRESS_SHOW_CANCEL) {
        m_cancel->SetLabel(L"Cancel");
        // A stop during the scan may have disabled the button; it is enabled again so that the
        // rest of the reading can be cancelled too.
        m_cancel->Enable();
    }
}

void CDlgGetFolderProgress::OnCancel() {
    if (!m_cancel->IsEnabled()) return;
    CParserProgressDialog::OnCancel();
    // The base class decides whether the run is to stop. Once it is, the button goes dead so that
    // the same stop is not requested twice; otherwise it stays usable.
    if (m_run.Value() == STOP_FLAG_STOP) m_cancel->Disable();
}
