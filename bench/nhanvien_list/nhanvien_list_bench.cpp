// One keystroke in the staff list: the chips, the role and name filters, the order and the badges
// of 500 members against 30 store roles, against folding the 500 names once (the least a search
// that ignores diacritics has to do).
#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include "bench/ratio_reporter.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "bench/shop_environment.h"

using namespace nhan_vien;

namespace {

// A fixed staff list is built once at load time, and both benchmarks read it without changing it.
// The first runs everything a keystroke needs, from chips through filtering to badges, and the
// second only folds each name, which gives the unit of cost. main prints the quotient of the two
// against a goal of 5.
const QStringList kFamily{"Nguyễn", "Trần", "Lê", "Phạm", "Hoàng", "Huỳnh", "Phan", "Vũ", "Võ", "Đặng"};
const QStringList kGiven{"Thủy", "Đức", "Lan", "Hương", "Minh", "Tuấn", "Ánh", "Quân", "Phương", "Hải", "Ngọc", "Bảo"};

QList<StoreRole> roles() {
    QList<StoreRole> out;
    const QStringList names{"Thu ngân", "Phục vụ", "Bếp chính", "Phụ bếp", "Kho hàng", "Pha chế", "Bảo vệ", "Tạp vụ",
                            "Giao hàng", "Lễ tân"};
    for (int i = 0; i < 30; ++i) {
        StoreRole r;
        r.id = QString::number(i);
        // From the eleventh role on a number keeps the names distinct: i = 12 gives "Bếp chính ca
        // 1".
        r.name = names[i % names.size()] + (i < names.size() ? QString() : QStringLiteral(" ca %1").arg(i / names.size()));
        r.icon = i % 2 ? QStringLiteral("wine_bar") : QStringLiteral("point_of_sale");
        r.color = QStringLiteral("#1D4ED8");
        out << r;
    }
    return out;
}

QList<StaffMember> members(const QList<StoreRole> &storeRoles) {
    QList<StaffMember> out;
    for (int i = 0; i < 500; ++i) {
        StaffMember m;
        m.id = QString::number(i);
        // The indexes repeat together after 60 members, so there are 60 different names. Every
        // twelfth member is a "Thủy", 42 of the 500.
        m.name = kFamily[i % kFamily.size()] + QStringLiteral(" Thị ") + kGiven[(i * 7) % kGiven.size()];
        // i = 7 gives "0907 100259".
        m.phone = QStringLiteral("09%1 %2").arg(i % 100, 2, 10, QLatin1Char('0')).arg(100000 + i * 37);
        // Multiples of 5 never reach the last branch, so 24 of the 30 store roles have members.
        m.role = i % 17 == 0 ? QStringLiteral("unassigned") : i % 5 == 0 ? QStringLiteral("cashier") : storeRoles[i % storeRoles.size()].name;
        m.isClockedIn = i % 3 == 0;
        m.isOwner = i == 0;
        out << m;
    }
    return out;
}

// Globals in one source file are initialized from top to bottom, so the name lists must stay above
// the roles and the roles above the members.
const QList<StoreRole> g_roles = roles();
const QList<StaffMember> g_members = members(g_roles);

void listKeystroke(benchmark::State &state) {
    for (auto _ : state) {
        const QList<FilterChip> chips = filterChips(g_members, g_roles);
        const QList<StaffMember> shown = visibleMembers(g_members, QStringLiteral("all"), QStringLiteral("thuy"));
        // Built inside the loop because setting up the resolver is part of the keystroke's cost.
        const RoleResolver resolver(g_roles);
        QList<RoleBadge> badges;
        badges.reserve(shown.size());
        for (const StaffMember &m : shown) badges << resolver.memberBadge(m);
        benchmark::DoNotOptimize(chips);
        benchmark::DoNotOptimize(badges);
    }
}
BENCHMARK(listKeystroke);

void foldNames(benchmark::State &state) {
    for (auto _ : state) {
        QStringList folded;
        folded.reserve(g_members.size());
        for (const StaffMember &m : g_members) folded << stripVietnameseDiacritics(m.name);
        benchmark::DoNotOptimize(folded);
    }
}
BENCHMARK(foldNames);

}  // namespace

int main(int argc, char **argv) {
    setShopEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "staff list keystroke (500 members, 30 roles) / folding 500 names", "listKeystroke", "foldNames", 5.0);
    return 0;
}
