/*
 * Finds entries through the index; a later Add may invalidate returned pointers.
 */
#include "HarrowmereDll/ndb/CSubnodeList.h"

const SubnodeEntry* CSubnodeList::Find(std::uint64_t nid) const {
    const auto it = m_firstByNid.find(nid);
    return it == m_firstByNid.end() ? nullptr : &m_entries[it->second];
}
