#include "api/list_text_reader.h"

#include <cstring>
#include <string>
#include <vector>

namespace torvane {

namespace {

// The events of the JSON reader: the top object's members are passed over, except the one
// asked for, whose elements are each built into a tree of their own and handed out.
class ListMemberEvents {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ListMemberEvents(const char* member, const std::function<void()>& listStarted,
                     const std::function<void(const Json&)>& element,
                     const std::function<void(const std::string&)>& topKey)
        : member_(member)
        , listStarted_(listStarted)
        , element_(element)
        , topKey_(topKey) {}

    bool null() { return value(Json()); }
    bool boolean(bool flag) { return value(Json(flag)); }
    bool number_integer(number_integer_t number) { return value(Json(number)); }
    bool number_unsigned(number_unsigned_t number) { return value(Json(number)); }
    bool number_float(number_float_t number, const string_t& /*text*/) {
        return value(Json(number));
    }
    bool string(string_t& text) { return value(Json(std::move(text))); }
    bool binary(binary_t& bytes) { return value(Json::binary(std::move(bytes))); }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (!path_.empty()) {
            key_ = std::move(name);
            return true;
        }
        if (depth_ == 1) {
            if (topKey_)
                topKey_(name);
            if (member_)
                atMember_ = name == member_;
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const Json::exception& /*error*/) {
        return false;
    }

    bool listFound() const { return memberIsList_ && (topIsObject_ || !member_); }
    std::exception_ptr failure() const { return failure_; }

private:
    // A value that opens nothing: an element of its own, or part of the one being built.
    bool value(Json scalar) {
        if (!path_.empty()) {
            place(std::move(scalar));
        } else if (depth_ == 0) {
            topIsObject_ = false;
        } else if (depth_ == 1 && member_) {
            memberValue(false);
        } else if (depth_ == elementDepth() && inList_) {
            hand(scalar);
        }
        return true;
    }

    bool open(Json container) {
        const bool list = container.is_array();
        if (!path_.empty()) {
            path_.push_back(&place(std::move(container)));
        } else if (depth_ == 0) {
            topIsObject_ = !list;
            if (!member_)
                inList_ = listBegins(list);
        } else if (depth_ == 1 && member_) {
            inList_ = memberValue(list);
        } else if (depth_ == elementDepth() && inList_) {
            tree_ = std::move(container);
            path_.push_back(&tree_);
        }
        // Deeper than this, writing the value back out would exhaust the stack.
        return ++depth_ <= kMaxJsonDepth;
    }

    bool close() {
        --depth_;
        if (!path_.empty()) {
            path_.pop_back();
            if (path_.empty())
                hand(tree_);
        } else if (depth_ == elementDepth() - 1) {
            inList_ = false;
        }
        return true;
    }

    // The value of a member of the top object begins; true when it is the member's list.
    bool memberValue(bool list) {
        if (!atMember_)
            return false;
        atMember_ = false;
        return listBegins(list);
    }

    // The value that holds the list (the member's, or the reply itself) begins.
    bool listBegins(bool list) {
        memberIsList_ = list;
        failure_ = nullptr;
        if (list)
            listStarted_();
        return list;
    }

    // The elements of the list sit inside the top object and its member, or inside the top.
    int elementDepth() const { return member_ ? 2 : 1; }

    // Puts a value into the tree being built, where the reader is: the returned reference
    // stays valid while the value is open, as nothing is added to its parents meanwhile.
    Json& place(Json item) {
        Json& parent = *path_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(item));
            return parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(item);
        return slot;
    }

    void hand(const Json& item) {
        if (failure_)
            return;
        try {
            element_(item);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    const char* member_;
    const std::function<void()>& listStarted_;
    const std::function<void(const Json&)>& element_;
    const std::function<void(const std::string&)>& topKey_;
    int depth_ = 0;
    bool topIsObject_ = false;
    bool atMember_ = false;     // the member's key was read, its value comes next
    bool memberIsList_ = false; // as last given
    bool inList_ = false;       // reading the member's elements
    Json tree_;                 // the element being built
    std::vector<Json*> path_;   // its open values, outermost first
    string_t key_;
    std::exception_ptr failure_;
};

} // namespace

ListText readListInText(const QByteArray& text, const char* member,
                        const std::function<void()>& listStarted,
                        const std::function<void(const Json&)>& element,
                        const std::function<void(const std::string&)>& topKey) {
    ListMemberEvents events(member, listStarted, element, topKey);
    const char* begin = text.constData();
    if (!Json::sax_parse(begin, begin + text.size(), &events))
        return ListText::notJson;
    if (!events.listFound())
        return ListText::notAList;
    if (events.failure())
        std::rethrow_exception(events.failure());
    return ListText::read;
}

} // namespace torvane
