/*
 * Ranks help chunks against a Vietnamese question and decides whether the best one is strong
 * enough to answer with or to suggest. The constructor turns each chunk into a term-weight table,
 * postings and a length norm, which later queries read without changing. A question passes through
 * the same _prep, fold and _terms steps as the chunks, gains synonym terms in _queryTerms and is
 * scored in rank. decideHelp then weighs the top score, its lead and its coverage against fixed
 * limits, so a change to weights, synonyms or formula also moves the decisions.
 */
#include "features/ai_assistant/help/help_index.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Added for each occurrence of a term in the title, so a word found once in the title and twice in
// the text weighs 3 + 2 = 5.
constexpr double kTitleWeight = 3.0;
// Limits what repetition can earn. In a chunk of average length the norm is 1.2, so weight 1 gives
// 2.2 × 1 / 2.2 = 1 and weight 3 gives 2.2 × 3 / 4.2 ≈ 1.57, both before idf; the ceiling is 2.2.
constexpr double kK1 = 1.2;
// How strongly a chunk's length counts: 0 would ignore it, 1 would scale the norm fully with
// length.
constexpr double kB = 0.75;
// The best score must reach 1.15 times the second before decideHelp accepts it as the clear
// winner.
constexpr double kLeadFactor = 1.15;
// A second score of exactly s1 ÷ 1.15 must count as a clear lead; in doubles the product
// 1.15 × s2 lands a hair above s1 for some scores.
constexpr double kLeadTolerance = 1e-9;

// Words too common to tell chunks apart, written folded because _terms compares them after
// folding. They are dropped as single words but still take part in word pairs, so "gop ban"
// survives although "ban" is listed.
const QSet<QString> &stopWords() {
    static const QSet<QString> words{
        u"la"_s, u"gi"_s, u"the"_s, u"nao"_s, u"sao"_s, u"lam"_s, u"cach"_s, u"o"_s, u"dau"_s, u"toi"_s, u"to"_s, u"minh"_s, u"em"_s, u"anh"_s, u"chi"_s, u"cau"_s, u"ban"_s, u"nhe"_s, u"nha"_s, u"vay"_s, u"de"_s, u"duoc"_s, u"cho"_s, u"cua"_s, u"va"_s, u"voi"_s, u"mot"_s, u"nhung"_s, u"nay"_s, u"khi"_s, u"thi"_s, u"ma"_s, u"nhu"_s, u"tai"_s, u"can"_s, u"muon"_s, u"hay"_s, u"giup"_s, u"huong"_s, u"dan"_s, u"tulix"_s, u"oi"_s, u"a"_s, u"ah"_s, u"u"_s, u"ko"_s, u"k"_s, u"khong"_s, u"co"_s, u"phai"_s, u"bi"_s, u"roi"_s, u"di"_s, u"len"_s, u"ra"_s, u"vao"_s, u"trong"_s, u"tren"_s, u"duoi"_s, u"cai"_s, u"con"_s, u"nua"_s, u"thu"_s, u"xem"_s, u"coi"_s, u"bang"_s, u"bao"_s, u"nhieu"_s, u"hom"_s, u"gium"_s, u"dum"_s, u"ak"_s, u"ha"_s, u"hen"_s, u"nhi"_s};
    return words;
}

// One synonym group prepared for matching. Both lists follow the phrase order of the table: padded
// finds a phrase in a question, phraseTerms widens the query and tests chunks.
struct Group {
    QStringList padded;                  // " phrase "
    QList<QStringList> phraseTerms;      // the terms of each phrase
};

// Built once, on first use. The phrases go straight to _terms without _prep or folding, so the
// table must already hold folded text with single spaces between words.
const std::vector<Group> &groups() {
    static const std::vector<Group> all = [] {
        std::vector<Group> out;
        for (const QStringList &phrases : helpSynonymGroups()) {
            Group g;
            for (const QString &p : phrases) {
                g.padded << u' ' + p + u' ';
                g.phraseTerms << HelpIndex::_terms(p);
            }
            out.push_back(std::move(g));
        }
        return out;
    }();
    return all;
}

// The outer spaces let a phrase padded the same way match as whole words even at the start or end
// of the question: " bill " is found in " in bill ".
QString paddedFolded(const QString &question) {
    return u' ' + foldVietnamese(HelpIndex::_prep(question)) + u' ';
}

// One phrase is enough to bring in the whole group. The padding keeps a short phrase such as "hd"
// from matching inside a longer word.
bool occursIn(const Group &g, const QString &padded) {
    return std::any_of(g.padded.begin(), g.padded.end(), [&](const QString &p) { return padded.contains(p); });
}

// Expects folded text with a space at both ends, as rank builds it. Many cue words are stop words,
// so as single words they add no score; here they steer the ranking instead.
const QRegularExpression &howToCue() {
    static const QRegularExpression re(u" (cach|the nao|lam sao|o dau|cho nao|huong dan|kieu gi|sao de|bang cach) "_s);
    return re;
}

// Same input as howToCue. The optional parts carry their own trailing space, which is what lets
// both " la gi " and " la cai gi " match; keep those spaces when editing.
const QRegularExpression &whatIsCue() {
    static const QRegularExpression re(
        u" la (cai )?gi | la j | gom (nhung )?gi | (de|dung) lam gi | dung de | khac (gi|nhau)| la sao | tac dung | "
        "tinh nang | gioi thieu "_s);
    return re;
}

}  // namespace

// A phrase may stand in several groups, and a question holding it opens each of them: "het hang"
// brings in both "tat ban" and "mon mo mo". Groups do not chain, because they are matched against
// the question's own text and not against added synonyms: "mon bi mo" adds "het hang" but not "tat
// ban". A new phrase that is a lone stop word or a single letter would yield no terms, and
// coverageAt would then take it as held by every chunk.
const QList<QStringList> &helpSynonymGroups() {
    static const QList<QStringList> table{
        {u"bill"_s, u"hoa don"_s, u"hd"_s, u"phieu tinh tien"_s, u"tam tinh"_s},
        {u"huy"_s, u"xoa"_s, u"bo mon"_s, u"go mon"_s, u"go ma"_s, u"bo bot"_s, u"bo ban"_s},
        {u"in lai"_s, u"in bill cu"_s, u"in lai bill"_s},
        {u"may in"_s, u"printer"_s, u"may in bill"_s},
        {u"nap vi"_s, u"nap tien"_s, u"vi khach"_s, u"vo vi"_s, u"vao vi"_s, u"nap vo vi"_s, u"nap vao vi"_s},
        {u"giam gia"_s, u"voucher"_s, u"ma giam gia"_s, u"khuyen mai"_s, u"ma giam"_s, u"ma km"_s},
        {u"cham cong"_s, u"vao ca"_s, u"ra ca"_s, u"check in"_s, u"diem danh"_s, u"vo ca"_s, u"dzo ca"_s, u"bam vao ca"_s},
        {u"tra luong"_s, u"luong"_s, u"phat luong"_s, u"ky luong"_s},
        {u"kho"_s, u"ton kho"_s, u"hang ton"_s},
        {u"het hang"_s, u"het mon"_s, u"tam het"_s, u"tat ban"_s, u"ngung ban"_s},
        {u"nhap hang"_s, u"nhap kho"_s, u"phieu nhap"_s},
        {u"ma qr"_s, u"qr"_s, u"quet ma"_s},
        {u"khach hang"_s, u"thanh vien"_s, u"tich diem"_s, u"diem thuong"_s, u"khach quen"_s, u"chi tiet khach"_s, u"ghe may lan"_s, u"sdt khach"_s, u"so dien thoai khach"_s},
        {u"thu chi"_s, u"so quy"_s, u"chi phi"_s, u"ghi chi"_s, u"tien dien"_s},
        {u"bep"_s, u"phieu bep"_s, u"man bep"_s, u"kds"_s},
        {u"nhan vien"_s, u"nv"_s, u"nhan su"_s, u"staff"_s},
        {u"mat khau"_s, u"pass"_s, u"password"_s, u"mk"_s},
        {u"dat lai"_s, u"reset"_s, u"cap lai"_s, u"lay lai"_s},
        {u"vai tro"_s, u"chuc vu"_s},
        {u"doanh thu"_s, u"bao cao"_s, u"thong ke"_s},
        {u"ket tien"_s, u"mo ket"_s, u"ngan keo"_s, u"cam ket"_s, u"ket khong mo"_s, u"ket khong bat"_s},
        {u"chuyen ban"_s, u"doi ban"_s, u"gop ban"_s, u"ghep ban"_s, u"qua ban khac"_s, u"sang ban khac"_s, u"doi cho ngoi"_s, u"doi qua ban"_s, u"doi sang ban"_s, u"gop 2 ban"_s, u"gop hai ban"_s, u"chung 1 bill"_s, u"chung mot bill"_s},
        {u"goi mon"_s, u"order"_s, u"len mon"_s, u"dat mon"_s},
        {u"giam gia tay"_s, u"giam tay"_s, u"bot tien"_s, u"chiet khau"_s, u"tru tien cho khach"_s},
        {u"in phieu"_s, u"in lai phieu"_s, u"in phieu bep"_s, u"in lai phieu bep"_s},
        {u"sua mon"_s, u"sua gia"_s, u"doi gia"_s, u"tang gia"_s, u"gia ban"_s, u"sua san pham"_s},
        {u"goi nap"_s, u"nap tang"_s, u"khuyen khich nap"_s, u"tang them khi nap"_s},
        {u"tu in"_s, u"tat tu in"_s, u"tu dong in"_s, u"tu in bill"_s, u"mo ket tu dong"_s},
        {u"phieu luong"_s, u"xem phieu luong"_s, u"luong cua toi"_s},
        {u"luong theo gio"_s, u"tinh luong theo gio"_s, u"luong nhan vien theo gio"_s, u"luong theo ca"_s, u"cau hinh luong"_s},
        {u"xuat excel"_s, u"xuat file"_s, u"csv"_s, u"xuat so"_s, u"gui ke toan"_s, u"xuat so chi tiet"_s, u"so chi tiet quy"_s, u"excel"_s},
        {u"nhap hang moi mua"_s, u"mua ve nhap"_s, u"nhap kho nhanh"_s, u"moi mua ve"_s},
        {u"mo lai phieu"_s, u"mo lai don"_s, u"lo bam xong"_s, u"bam nham xong"_s},
        {u"ghi nham"_s, u"ghi trung"_s, u"ghi 2 lan"_s, u"ghi hai lan"_s, u"xoa khoan"_s, u"xoa bot"_s, u"ghi lon"_s, u"nhap lon"_s},
        {u"vao quan"_s, u"vo quan"_s, u"cho vao quan"_s, u"ket noi vao quan"_s, u"ma ket noi"_s},
        {u"chon sai ban"_s, u"chon nham ban"_s, u"chon lon ban"_s, u"doi sang ban khac"_s},
        {u"muc tru"_s, u"tru luong"_s, u"phat tien"_s, u"cau hinh luong"_s},
        {u"khong thay viec"_s, u"khong thay nhiem vu"_s, u"khong hien viec"_s, u"tao viec"_s},
        {u"sua vai tro"_s, u"tao vai tro"_s, u"bat module"_s, u"cho vai tro"_s},
        {u"nhan don"_s, u"don moi"_s, u"don qr moi"_s, u"nhan don qr"_s},
        {u"sua ban"_s, u"sua thong tin ban"_s, u"xoa ban"_s, u"doi ten ban"_s, u"them ban"_s, u"tao ban"_s, u"thiet lap ban"_s, u"so do ban"_s, u"khu vuc"_s, u"chinh ban"_s},
        {u"ma pin"_s, u"pin"_s},
        {u"thanh toan"_s, u"tinh tien"_s, u"thu tien"_s, u"checkout"_s},
        {u"topping"_s, u"mon them"_s},
        {u"tem ly"_s, u"tem dan ly"_s, u"in tem"_s, u"nhan dan ly"_s, u"dan len ly"_s, u"sticker"_s},
        {u"ban giao ca"_s, u"giao ca"_s, u"ban giao"_s},
        {u"checklist"_s, u"viec"_s, u"cong viec"_s, u"nhiem vu"_s},
        {u"chuoi"_s, u"nhieu cua hang"_s, u"chi nhanh"_s, u"nhieu quan"_s, u"gom quan"_s, u"gop quan"_s, u"co 2 quan"_s, u"hai quan"_s},
        {u"tim khach"_s, u"tim khach theo so"_s, u"chi tiet khach"_s, u"xem chi tiet khach"_s},
        {u"may in khong in"_s, u"loi may in"_s, u"bao loi may in"_s, u"kiem tra may in"_s},
        {u"keo tha"_s, u"sap xep ban"_s, u"doi cho ban"_s, u"so do ban"_s, u"thiet lap khu vuc"_s},
        {u"ai sua"_s, u"ai xoa"_s, u"ai doi gia"_s, u"ai huy"_s, u"nhat ky"_s, u"lich su thao tac"_s, u"tra mot su co"_s},
        {u"tat qr"_s, u"tat goi mon"_s, u"ngung qr"_s, u"tam ngung goi mon"_s, u"bat qr"_s},
        {u"khach doi mon"_s, u"doi sang mon"_s, u"khach doi y"_s, u"sua giam huy mon"_s},
        {u"ghi sai"_s, u"nhap sai"_s, u"ghi lon"_s, u"ghi nham"_s},
        {u"lai khac thu chi"_s, u"loi nhuan khac"_s, u"khac thu chi"_s, u"khac ben thu chi"_s, u"lech thu chi"_s},
        {u"nang gia"_s, u"chinh gia"_s, u"sua gia"_s},
        {u"gan quan ly"_s, u"cap quyen quan ly"_s, u"lam quan ly"_s, u"gan vai tro quan ly"_s},
        {u"in hoa don that bai"_s, u"khong nha giay"_s, u"ko nha giay"_s, u"khong ra giay"_s, u"khong in ra"_s},
        {u"het hang"_s, u"mon mo mo"_s, u"bi mo mo"_s, u"mon bi mo"_s, u"khong cho chon"_s, u"ko cho chon"_s},
        {u"tieng chuong"_s, u"khong nghe chuong"_s, u"tinh tinh"_s, u"ting ting"_s, u"am bao"_s, u"tieng bao"_s, u"khong keu"_s, u"ko keu"_s},
        {u"dinh vi"_s, u"bao o xa"_s, u"ngoai pham vi"_s, u"gps"_s, u"lech vi tri"_s},
        {u"tru 50"_s, u"nua tien"_s, u"cat nua"_s, u"mat nua"_s, u"tru mot nua"_s},
        {u"nguyen lieu khong giam"_s, u"khong hut"_s, u"ko hut"_s, u"khong tru kho"_s, u"kho khong giam"_s, u"kho khong bi tru"_s, u"khong tru di"_s},
        {u"gia von"_s, u"tien von"_s, u"von ly"_s, u"von cao bat thuong"_s},
        {u"khong tim thay ban ghi"_s, u"khong ra dong nao"_s, u"ko ra dong nao"_s, u"khong co dong nao"_s},
        {u"tu choi don"_s, u"dat bay"_s, u"dat linh tinh"_s, u"don ao"_s, u"don bay"_s},
        {u"tam tinh"_s, u"coi truoc tong"_s, u"xem truoc tong"_s, u"in truoc"_s},
        {u"chuoi"_s, u"nhom quan"_s, u"nam o nhom khac"_s, u"may tiem"_s, u"cac tiem"_s, u"nhieu tiem"_s, u"xem gop"_s},
        {u"thu chi"_s, u"tien ra vo"_s, u"so tien ra vo"_s},
        {u"ngoi chung"_s, u"doi qua ban"_s, u"gop ban"_s},
        {u"phieu luong"_s, u"duoc tra bao nhieu"_s, u"dc tra bao nhieu"_s, u"duoc tra luong"_s},
        {u"hanh dong nhay cam"_s, u"tu y"_s},
        {u"nhat ky"_s, u"log"_s, u"lich su"_s, u"truy vet"_s, u"ghi vet"_s, u"ai da sua"_s, u"ai doi gia"_s},
        {u"cong thuc"_s, u"dinh luong"_s, u"dinh muc"_s},
        {u"kiem ke"_s, u"kiem kho"_s, u"dieu chinh ton"_s},
        {u"hao hut"_s, u"hu hong"_s, u"bi hong"_s, u"do vo"_s, u"lam vo"_s},
        {u"gui bep"_s, u"bao bep"_s, u"order bep"_s, u"xuong bep"_s},
        {u"ghi chu"_s, u"note"_s, u"dan do"_s},
        {u"lai lo"_s, u"loi nhuan"_s, u"tai chinh"_s, u"lo lai"_s, u"ket qua kinh doanh"_s, u"loi lo"_s, u"loi hay lo"_s},
        {u"huy duyet"_s, u"nhat ky huy"_s, u"lich su huy"_s, u"ai duyet"_s, u"ai da huy"_s, u"ai huy"_s, u"ai xoa mon"_s},
        {u"tu ghi"_s, u"tu dong"_s, u"tu dong ghi"_s, u"khong can ghi tay"_s},
        {u"ban hang"_s, u"tai quay"_s, u"o quay"_s, u"ban quay"_s, u"pos"_s, u"thu ngan"_s},
        {u"phan quyen"_s, u"tat quyen"_s, u"cap quyen"_s, u"hanh dong nhay cam"_s, u"quyen"_s},
        {u"doi thuong"_s, u"phan thuong"_s, u"doi diem"_s, u"qua tang"_s},
        {u"gan vai tro"_s, u"doi vai tro"_s, u"set vai tro"_s, u"chuyen vai tro"_s},
        {u"quen chot"_s, u"quen ra ca"_s, u"chot ca"_s, u"ca quen chot"_s},
        {u"ky luong"_s, u"bang luong"_s, u"tao bang luong"_s, u"lam luong"_s, u"tinh luong thang"_s},
        {u"loc tram"_s, u"quay pha che"_s, u"quay bar"_s, u"bep bar"_s, u"tram bar"_s, u"tram bep"_s, u"tram pha che"_s},
        {u"phieu tre"_s, u"mon tre"_s, u"ra mon tre"_s, u"phieu de lau"_s, u"phieu cho lau"_s, u"mon cho lau"_s, u"phieu qua gio"_s},
        {u"don log"_s, u"log cu"_s, u"luu bao lau"_s, u"xoa log"_s, u"giu log"_s, u"log luu duoc bao lau"_s, u"giu log bao lau"_s},
        {u"gan lai ten"_s, u"cham nham"_s, u"cham cong nham"_s, u"cham ho"_s, u"ca rac"_s, u"ca qua ten"_s, u"ca sang ten"_s, u"do qua ten"_s, u"chuyen ca"_s},
        {u"in 2"_s, u"2 to"_s, u"hai to"_s, u"in nhieu ban"_s, u"nhieu to"_s, u"in 2 ban"_s, u"in hai ban"_s, u"so ban in"_s},
        {u"bat qr"_s, u"lam ma qr"_s, u"tao ma qr"_s, u"in ma qr"_s, u"dan ma"_s},
        {u"khong vao duoc"_s, u"vo khong duoc"_s, u"bam vo"_s, u"khong mo duoc"_s, u"vao khong duoc"_s},
        {u"theo doi trong ngay"_s, u"toi dau"_s, u"tien do checklist"_s, u"tien do hom nay"_s, u"theo doi nhan vien"_s, u"theo doi checklist"_s},
        {u"don gan day"_s, u"don vua ban"_s, u"don da ban"_s, u"don ban hoi"_s, u"don ban hom"_s, u"lich su don"_s, u"don hoi sang"_s},
        {u"so sanh quan"_s, u"so sanh cac quan"_s, u"so sanh chi nhanh"_s, u"so sanh cua hang"_s, u"giua cac chi nhanh"_s, u"giua cac quan"_s, u"xep hang quan"_s, u"quan nao ban"_s, u"cua hang nao"_s, u"chi nhanh nao"_s},
    };
    return table;
}

// Removes the pronoun "bạn" as a whole word. This has to happen before folding, while the accent
// still tells it apart from "bàn" and "bán"; otherwise it would form pairs that look like those
// words.
QString HelpIndex::_prep(const QString &text) {
    static const QRegularExpression ban(u"(?<![\\p{L}])[Bb]ạn(?![\\p{L}])"_s);
    QString out = text;
    out.replace(ban, u" "_s);
    return out;
}

// Skipping empty parts matters because _prep leaves extra spaces behind; an empty word would
// otherwise end up in the pairs.
QStringList HelpIndex::_words(const QString &text) { return text.split(u' ', Qt::SkipEmptyParts); }

// Gives the single words first, then each pair of neighbours. "cach in bill" becomes "in", "bill",
// "cach in", "in bill": the stop word goes alone but stays in its pair. Repeats are kept, since
// the constructor adds up weight per occurrence.
QStringList HelpIndex::_terms(const QString &text) {
    const QStringList words = _words(text);
    QStringList terms;
    terms.reserve(words.size() * 2);
    for (const QString &w : words)
        if (w.size() >= 2 && !stopWords().contains(w)) terms << w;
    // Pairs run over the unfiltered words, so a pair joins words that really stood side by side,
    // not words brought together by a dropped stop word.
    for (qsizetype i = 1; i < words.size(); ++i) terms << words[i - 1] + u' ' + words[i];
    return terms;
}

namespace {

// The single path from raw text to terms for chunks and questions alike. If the two sides were
// prepared differently, their terms would no longer meet in m_postings.
QStringList termsOf(const QString &raw) { return HelpIndex::_terms(foldVietnamese(HelpIndex::_prep(raw))); }

// Keeps the highest weight seen for a term instead of adding weights up. The hash remembers each
// term's row, and rows are not removed or reordered, so those positions stay valid.
void raise(QList<QPair<QString, double>> &table, QHash<QString, qsizetype> &at, const QString &term, double w) {
    const auto it = at.constFind(term);
    if (it == at.constEnd()) {
        at.insert(term, table.size());
        table.append({term, w});
    } else if (table[*it].second < w) {
        table[*it].second = w;
    }
}

}  // namespace

QList<QPair<QString, double>> HelpIndex::_queryTerms(const QString &question) {
    QList<QPair<QString, double>> table;
    QHash<QString, qsizetype> at;
    for (const QString &t : termsOf(question)) raise(table, at, t, 1.0);
    // A question made only of dropped words ends here, so synonyms alone cannot build a query.
    if (table.isEmpty()) return table;
    const QString padded = paddedFolded(question);
    for (const Group &g : groups()) {
        if (!occursIn(g, padded)) continue;
        for (const QStringList &terms : g.phraseTerms)
            for (const QString &t : terms) raise(table, at, t, 0.5);
    }
    return table;
}

// The chunks are moved into m_chunks, so the body must read the member and not the parameter.
// Tables, norms and chunks share one index, the pack position, which the postings also store.
HelpIndex::HelpIndex(QList<HelpChunk> chunks, int version) : m_version(version), m_chunks(std::move(chunks)) {
    m_tables.reserve(size_t(m_chunks.size()));
    double lengthSum = 0;
    for (const HelpChunk &c : std::as_const(m_chunks)) {
        Table t;
        // Each call splits its text separately, so no word pair spans the title and the text.
        // Repeated terms accumulate here, unlike in the query.
        const auto add = [&t](const QString &raw, double w) {
            for (const QString &term : termsOf(raw)) t.weights[term] += w;
        };
        add(c.title, kTitleWeight);
        // Joined into one text, so the last word of the module name and the first word of the
        // section also form a pair.
        add(c.moduleName + u' ' + c.section, 1.0);
        add(c.text, 1.0);
        // Read before the push_back below, when the table count equals this chunk's position.
        const qsizetype at = qsizetype(m_tables.size());
        for (auto it = t.weights.cbegin(); it != t.weights.cend(); ++it) {
            // Length is the sum of weights, not a word count, so title terms lengthen a chunk
            // three times as much as text terms.
            t.length += it.value();
            m_postings[it.key()].push_back({at, it.value()});
        }
        lengthSum += t.length;
        m_tables.push_back(std::move(t));
    }
    // With no chunks the average stays 1.0, which avoids dividing zero by zero.
    m_avgLen = m_chunks.isEmpty() ? 1.0 : lengthSum / double(m_chunks.size());
    m_norms.reserve(m_tables.size());
    // Needs the average, hence the second pass. An average chunk gets 1.2, one twice as long 1.2 ×
    // (0.25 + 1.5) = 2.1, and one half as long 0.75; a larger norm lowers the gain from the same
    // term weight.
    for (const Table &t : m_tables) m_norms.push_back(kK1 * ((1 - kB) + kB * t.length / m_avgLen));
}

std::optional<HelpChunk> HelpIndex::byId(const QString &id) const {
    // Qt treats a null string as equal to an empty one, so without this check a null id could
    // match a chunk whose id is empty.
    if (id.isNull()) return std::nullopt;
    for (const HelpChunk &c : m_chunks)
        if (c.id == id) return c;
    return std::nullopt;
}

// Rare terms weigh more. With 100 chunks, a term held by one gives ln(1 + 99.5 / 1.5) ≈ 4.21, by
// 50 about 0.69, by all 100 about 0.005. The added 1 keeps the result above zero even for a term
// found everywhere.
double HelpIndex::_idf(const QString &term) const {
    const auto it = m_postings.constFind(term);
    const double n = it == m_postings.constEnd() ? 0 : double(it->size());
    const double all = double(m_chunks.size());
    return std::log(1.0 + (all - n + 0.5) / (n + 0.5));
}

// Sums the gain of each query term per chunk, adjusts for the kind of question, then sorts and
// cuts. A question without terms gives no hits.
QList<HelpHit> HelpIndex::rank(const QString &question, int limit) const {
    const QList<QPair<QString, double>> query = _queryTerms(question);
    if (query.isEmpty()) return {};
    // The cues look at the folded question without _prep, padded so that a cue at either end still
    // matches.
    const QString plain = u' ' + foldVietnamese(question) + u' ';
    const bool howTo = howToCue().match(plain).hasMatch();
    const bool whatIs = whatIsCue().match(plain).hasMatch();

    // Only the chunks holding a term gain from it, so each term walks its own chunks; every
    // chunk still adds its terms in query order, as a scan of all chunks would.
    std::vector<double> scores(m_tables.size(), 0.0);
    for (const auto &[term, w] : query) {
        const auto postings = m_postings.constFind(term);
        if (postings == m_postings.constEnd()) continue;
        // The part of the formula that is the same for every chunk, worked out once per term; only
        // the saturation by weight and norm differs inside the loop.
        const double factor = w * _idf(term) * (kK1 + 1);
        for (const Posting &p : *postings) scores[size_t(p.chunk)] += factor * p.weight / (p.weight + m_norms[size_t(p.chunk)]);
    }

    QList<HelpHit> hits;
    for (qsizetype i = 0; i < m_chunks.size(); ++i) {
        double score = scores[size_t(i)];
        if (score <= 0) continue;
        const HelpChunk &c = m_chunks[i];
        // Both reductions can hit the same chunk: a score of 10 falls to 8.5 here and to 6.375
        // after the next line. The section is compared with its accents, so the pack must spell it
        // exactly this way.
        if (howTo && c.section == u"Lỗi thường gặp") score *= 0.85;
        // Definition chunks, known by the end of their id, step back unless the question asks what
        // something is.
        if (!whatIs && c.id.endsWith(u"-la-gi")) score *= 0.75;
        if (score > 0) hits.append(HelpHit{c, score});
    }
    // Stable, so chunks with equal scores keep their pack order and the same question gives the
    // same list.
    std::stable_sort(hits.begin(), hits.end(), [](const HelpHit &a, const HelpHit &b) { return a.score > b.score; });
    // Cut after sorting, because the reductions above can change which chunks are best.
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

QList<HelpHit> HelpIndex::search(const QString &question) const { return rank(question, 8); }

// Takes the terms without a space, which leaves out pairs; stop words and one-letter words are
// already gone. Each word is kept once, so a repetition does not tilt the coverage share.
QStringList HelpIndex::singleWords(const QString &question) const {
    QStringList words;
    QSet<QString> seen;
    for (const QString &t : termsOf(question))
        if (!t.contains(u' ') && !seen.contains(t)) {
            seen.insert(t);
            words << t;
        }
    return words;
}

// A word counts as covered when the chunk holds it, or when it belongs to a synonym phrase in the
// question and the chunk holds another phrase of that group. For "nap vi", a chunk with "nap tien"
// but no "vi" still covers both words and gives {1.0, 2}. The index must be a valid pack position;
// it is not checked here.
QPair<double, int> HelpIndex::coverageAt(const QString &question, qsizetype chunk) const {
    const QStringList words = singleWords(question);
    if (words.isEmpty()) return {0.0, 0};
    const QHash<QString, double> &table = m_tables[size_t(chunk)].weights;
    const QString padded = paddedFolded(question);
    int covered = 0;
    for (const QString &word : words) {
        if (table.contains(word)) {
            ++covered;
            continue;
        }
        const QString whole = u' ' + word + u' ';
        for (const Group &g : groups()) {
            bool asked = false;
            for (const QString &p : g.padded)
                if (p.contains(whole) && padded.contains(p)) {
                    asked = true;
                    break;
                }
            if (!asked) continue;
            // A phrase is held when all its terms, the pairs included, are in the chunk, so its
            // words scattered through the text are not enough.
            const bool held = std::any_of(g.phraseTerms.begin(), g.phraseTerms.end(), [&](const QStringList &terms) {
                return std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return table.contains(t); });
            });
            if (held) {
                ++covered;
                // Stops at the first group that helps, so a word is counted at most once and the
                // share cannot exceed 1.
                break;
            }
        }
    }
    return {double(covered) / double(words.size()), int(words.size())};
}

// Finds the chunk's pack position by address, or by comparing fields when the caller's chunk lives
// outside m_chunks. Several fields are compared so that chunks sharing an id are told apart. A
// chunk that is not found gives {0.0, 0}.
QPair<double, int> HelpIndex::coverage(const QString &question, const HelpChunk &chunk) const {
    for (qsizetype i = 0; i < m_chunks.size(); ++i) {
        const HelpChunk &c = m_chunks[i];
        if (&c == &chunk || (c.id == chunk.id && c.title == chunk.title && c.text == chunk.text &&
                             c.moduleName == chunk.moduleName && c.section == chunk.section && c.module == chunk.module))
            return coverageAt(question, i);
    }
    return {0.0, 0};
}

// Looks at the chunks' own terms without synonyms. A word can therefore be covered through a group
// in coverageAt and still be unknown here, which is enough to keep decideHelp from answering.
int HelpIndex::unknownWords(const QString &question) const {
    int unknown = 0;
    for (const QString &w : singleWords(question))
        if (!m_postings.contains(w)) ++unknown;
    return unknown;
}

HelpIndex::Search HelpIndex::search(const QString &question, int limit) const {
    Search out;
    out.hits = rank(question, limit);
    // Without hits the other fields keep their defaults, so unknownWords is false here even if no
    // chunk knows the words; check the hits first.
    if (out.hits.isEmpty()) return out;
    const auto [share, words] = coverage(question, out.hits.first().chunk);
    out.coverage = share;
    out.terms = words;
    out.unknownWords = unknownWords(question) > 0;
    return out;
}

// Answering needs known words, a clear lead and a strong score together; suggesting needs only a
// fair score and half coverage. When neither holds, the decision stays at HelpResult's default.
HelpResult decideHelp(const HelpIndex &index, const QString &question) {
    const HelpIndex::Search found = index.search(question, 8);
    HelpResult result;
    // search is virtual, so the list is cut again here in case an override returns more than the
    // limit.
    result.allHits = found.hits.mid(0, 8);
    result.topHits = result.allHits.mid(0, 3);
    if (result.allHits.isEmpty()) return result;
    const double first = result.allHits[0].score;
    // The single-hit test comes first and keeps allHits[1] from being read when there is no second
    // hit. With a second score of 15, the best must reach 17.25.
    const bool clearLead = result.topHits.size() == 1 ||
                           first * (1 + kLeadTolerance) >= kLeadFactor * result.allHits[1].score;
    // A lower score needs higher coverage: 13 with 3 of 4 words passes, 13 with 2 of 3 does not
    // and can only become a suggestion. At least two words are required, so a one-word question is
    // not answered outright.
    const bool strong = (first >= 17 && found.coverage >= 0.5 && found.terms >= 2) ||
                        (first >= 12 && found.coverage >= 0.75 && found.terms >= 2);
    if (!found.unknownWords && clearLead && strong)
        result.decision = HelpDecision::answer;
    else if (first >= 10 && found.coverage >= 0.5)
        result.decision = HelpDecision::suggest;
    return result;
}
