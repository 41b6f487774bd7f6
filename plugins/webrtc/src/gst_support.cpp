#include "gst_support.h"

#include <QCoreApplication>
#include <malloc.h>
#include <mutex>

namespace df::plugins::gst {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // glibc raises its thresholds each time a large block is freed (a call frees many media
        // buffers), after which large blocks come from the heap and up to 64 MiB free at the top
        // of each heap stays with the process: each call would leave its memory behind. Fixed
        // at their defaults, large blocks go back to the system as they are freed.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        gst_init(nullptr, nullptr);
    });
}

GstElement *parseBin(const QString &description)
{
    GError *error = nullptr;
    GstElement *bin
        = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        if (bin)
            gst_object_unref(bin);
        throw WebRtcError("the media description does not work: " + text);
    }
    return bin;
}

GstElement *makeElement(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw WebRtcError(std::string("GStreamer has no ") + factory);
    return element;
}

ElementPtr child(GstElement *bin, const char *name)
{
    return ElementPtr(gst_bin_get_by_name(GST_BIN(bin), name));
}

void forEachElementWith(GstElement *bin,
                        const char *property,
                        const std::function<void(GstElement *)> &visit)
{
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        if (!GST_IS_BIN(element)
            && g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
            visit(element);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

void setSoundPeriod(GstElement *bin, gint64 periodUs)
{
    forEachElementWith(bin, "latency-time", [periodUs](GstElement *element) {
        g_object_set(element, "latency-time", periodUs, nullptr);
    });
}

GstPad *exposeRequestPad(GstElement *bin, GstElement *inner, const char *padTemplate)
{
    GstPadTemplate *templ = gst_element_get_pad_template(inner, padTemplate);
    if (!templ)
        throw WebRtcError(std::string("no pad ") + padTemplate + " could be had");
    // The ghost runs before the request pad joins it: a tee pushes into its new pad at once, and
    // a push that met a ghost not yet running would come back flushing and stop the tee's source.
    GstPad *ghost = gst_ghost_pad_new_no_target(nullptr, GST_PAD_TEMPLATE_DIRECTION(templ));
    gst_pad_set_active(ghost, TRUE);
    GstPad *target = gst_element_request_pad_simple(inner, padTemplate);
    if (!target || !gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), target)) {
        if (target) {
            gst_element_release_request_pad(inner, target);
            gst_object_unref(target);
        }
        gst_object_unref(ghost);
        throw WebRtcError(std::string("no pad ") + padTemplate + " could be had");
    }
    gst_object_unref(target);
    gst_element_add_pad(bin, GST_PAD(gst_object_ref(ghost)));
    return ghost;
}

void cutRequestPad(GstElement *inner, GstPad *ghost)
{
    GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(ghost));
    if (!target)
        return;
    if (GST_OBJECT_PARENT(target) == GST_OBJECT(inner))
        gst_element_release_request_pad(inner, target);
    gst_object_unref(target);
}

void withdrawRequestPad(GstElement *bin, GstElement *inner, GstPad *ghost)
{
    // An outward pad leaves its element before the ghost stops, or a push that met the stopped
    // ghost would come back flushing and stop the element's source.
    if (GST_PAD_IS_SRC(ghost))
        cutRequestPad(inner, ghost);
    GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(ghost));
    gst_pad_set_active(ghost, FALSE);
    gst_element_remove_pad(bin, ghost);
    if (target) {
        if (GST_OBJECT_PARENT(target) == GST_OBJECT(inner))
            gst_element_release_request_pad(inner, target);
        gst_object_unref(target);
    }
    gst_object_unref(ghost);
}

void post(QObject *context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

std::optional<QString> Reply::error() const
{
    if (!structure)
        return QStringLiteral("no reply");
    if (!gst_structure_has_field(structure, "error"))
        return std::nullopt;
    GError *error = nullptr;
    gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr);
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("failed");
    if (error)
        g_error_free(error);
    return text;
}

namespace {

struct PromiseTarget
{
    QObject *context;
    Completion<Reply> completion;
};

void promiseChanged(GstPromise *promise, gpointer data)
{
    auto *target = static_cast<PromiseTarget *>(data);
    Reply reply(gst_promise_get_reply(promise));
    auto shared = std::make_shared<Reply>(std::move(reply));
    Completion<Reply> completion = target->completion;
    post(target->context, [completion, shared]() mutable { completion.set(std::move(*shared)); });
}

void freeTarget(gpointer data)
{
    delete static_cast<PromiseTarget *>(data);
}

} // namespace

PromisePtr promiseTo(QObject *context, Completion<Reply> completion)
{
    return PromisePtr(gst_promise_new_with_change_func(
        promiseChanged, new PromiseTarget { context, std::move(completion) }, freeTarget));
}

std::optional<qulonglong> number(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace df::plugins::gst
