#include "requests/texts/deletedscan.h"

#include <optional>

namespace kv::requests::texts {

QList<RepairProposal> ScanPerson(const QList<CheckRow>& rows) {
    QList<RepairProposal> out;
    if (rows.size() < 2) return out;
    std::optional<CheckRow> prev;
    bool readAgain = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !readAgain) break;
        for (const CheckRow& r : rows) {
            const bool cancellation = r.oper == QLatin1String("2") && r.history == QLatin1String("0");
            if (!cancellation) {
                prev = r;
                continue;
            }
            if (!prev) {
                if (pass == 0) readAgain = true;
                continue;
            }
            if (r.anketaId != prev->anketaId)
                out << RepairProposal{RepairProposal::Reattach, r, r, prev->anketaId, prev->payment, r.pib};
            if (prev->history != QLatin1String("1"))
                out << RepairProposal{RepairProposal::Supersede, r, *prev, {}, {}, prev->pib};
        }
    }
    return out;
}

} // namespace kv::requests::texts
