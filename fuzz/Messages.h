/*
 * A compile-time list of protocol message types and a helper that runs one templated callable over
 * it. The tuple serves only as a list of types: no tuple object is made, so neither the list nor
 * the walk constructs a message. EnvelopeFuzzer.cpp passes its round-trip check as the callable,
 * so a type added to the tuple is checked there with no other edit, as long as it can be decoded,
 * encoded and written as text.
 */
#pragma once

#include "protocol/AlertMessages.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/InputMessages.h"
#include "protocol/LoginItemMessages.h"
#include "protocol/PanelMessages.h"
#include "protocol/ProcessMessages.h"
#include "protocol/TouchBarMessages.h"
#include "protocol/WindowMessages.h"
#include "protocol/WorkspaceMessages.h"

#include <tuple>

// Every message of the catalogue with fields: the requests, their replies and the events.
using AllMessages = std::tuple<
    protocol::HelloRequest, protocol::HelloReply, protocol::SettleEvent, protocol::SettledEvent, protocol::PreferencesChangedEvent,
    protocol::ProcessInfoRequest, protocol::ProcessInfoReply, protocol::LaunchEventRequest, protocol::LaunchEventReply,
    protocol::ProcessExitRequest, protocol::SetSuddenTerminationRequest, protocol::TerminateRequestedEvent, protocol::ReopenEvent,
    protocol::WorkspaceSnapshotRequest, protocol::WorkspaceSnapshotReply, protocol::LaunchApplicationRequest,
    protocol::ApplicationReply, protocol::ActivateApplicationRequest, protocol::ActivateApplicationReply,
    protocol::HideApplicationRequest, protocol::UnhideApplicationRequest, protocol::ChangedReply,
    protocol::TerminateApplicationRequest, protocol::TerminateApplicationReply, protocol::ApplicationPathRequest,
    protocol::IconForFileRequest, protocol::PathReply, protocol::OpenURLRequest, protocol::ApplicationEvent,
    protocol::WillPowerOffEvent,
    protocol::ModifierFlagsRequest, protocol::ModifierFlagsReply, protocol::RegisterHotKeyRequest, protocol::HotKeyReply,
    protocol::UnregisterHotKeyRequest, protocol::HotKeyPressedEvent, protocol::SystemShortcutsRequest,
    protocol::SystemShortcutsReply,
    protocol::LoginItemsSnapshotRequest, protocol::LoginItemsReply, protocol::LoginItemsInsertRequest, protocol::LoginItemReply,
    protocol::LoginItemsRemoveRequest, protocol::LoginItemResolveRequest, protocol::ResolvedPathReply,
    protocol::PresentSystemModalRequest, protocol::MinimizeSystemModalRequest, protocol::DismissSystemModalRequest,
    protocol::AddSystemTrayItemRequest, protocol::RemoveSystemTrayItemRequest, protocol::UpdateTreeRequest,
    protocol::ControlStripPresenceRequest, protocol::ControlStripPresenceReply, protocol::SetControlStripPresenceRequest,
    protocol::AppOverridesRequest, protocol::AppOverridesReply, protocol::SetAppOverridesRequest, protocol::TouchEvent,
    protocol::Ack,
    protocol::OrderWindowFrontRequest, protocol::UpdateWindowRequest, protocol::OrderWindowOutRequest,
    protocol::WindowKeyDownEvent, protocol::WindowClickEvent, protocol::WindowDragEvent,
    protocol::RunAlertRequest, protocol::AlertReply, protocol::RunOpenPanelRequest, protocol::OpenPanelReply>;

// Calls visit.template operator()<Message>() for each of them.
template<typename Visit>
void forEachMessage(Visit&& visit)
{
    // The null pointer exists only so that the compiler can deduce Messages from the tuple's type;
    // it is unnamed and never dereferenced. The comma fold then calls the visitor once per type,
    // in the tuple's order: for a tuple of A and B it becomes the call for A, then the call for B.
    // Results are dropped, so a visitor cannot end the walk by returning a value. The types are
    // passed explicitly and not deduced from arguments, so the visitor needs a call operator with
    // a template parameter and no arguments.
    [&]<typename... Messages>(std::tuple<Messages...>*) {
        (visit.template operator()<Messages>(), ...);
    }(static_cast<AllMessages*>(nullptr));
}
