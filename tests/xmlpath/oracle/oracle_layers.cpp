// Layer operations that the product's walk does without and the tests still call.
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/src/bytes.h"

namespace pushscan {

int CopyNamespaceTable(NamespaceRow** table) {
  constexpr std::uint64_t kBytes = sizeof(NamespaceRow) * 5;  // four rows and the end row
  if (table == nullptr) return 0;
  auto* copy = static_cast<NamespaceRow*>(AllocZeroed(kBytes));
  if (copy == nullptr) return 0;
  MoveBytes(NamespaceTable(), copy, kBytes);
  *table = copy;
  return 1;
}

}  // namespace pushscan
