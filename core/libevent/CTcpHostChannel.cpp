/*
 * Wires the parts of the TCP host channel together and forwards each public call to the part that
 * does the work. Lookups and changes of source go to m_table, output to m_output, the ending of
 * connections to m_life and queued commands to m_turns. The parts share m_table, m_shares and
 * m_mailbox by reference, so they live and die with this object. listen brings the parts up and
 * close takes them down, each in an order that matters.
 */
#include "core/libevent/CTcpHostChannel.h"

#include "core/libevent/ITcpHostLinks.h"

#include <utility>

// Both links and clock must be non-null, since they are dereferenced while the parts are built.
// The lambdas capture this and may name parts not yet constructed, which holds only as long as no
// constructor calls them.
CTcpHostChannel::CTcpHostChannel(std::shared_ptr<ITcpHostLinks> links, ITcpHostClock* clock)
    : m_links(std::move(links)),
      m_clock(clock),
      m_shares([this](bufferevent* bev, uint64_t generation) { m_mailbox.postResume(bev, generation); }),
      m_output(*m_links, m_table, m_shares, m_mailbox, [this](bufferevent* bev) { m_life.disable(bev); }),
      m_reader(*m_links, *m_clock, m_shares, m_turns, m_output),
      m_life(*m_links, *m_clock, m_table, m_shares, m_turns, m_mailbox, m_reader, m_output),
      m_listener(m_table, m_shares, m_life)
{
    // These two hooks form a loop: the gate asks whether a host's answer budget admits more, and
    // answers given back to that budget lead to answersGiven, which has m_turns look at what is
    // waiting again.
    m_shares.answers().setOnGive([this] { answersGiven(); });
    m_turns.setGate([this](CHostFrameThread::Key host) { return m_shares.answers().admitsMore(host); });
}

CTcpHostChannel::~CTcpHostChannel()
{
    // Runs while the parts still exist, as members are destroyed after this body. It follows an
    // explicit close too, so each step of close has to bear a second call.
    close();
}

void CTcpHostChannel::answersGiven()
{
    m_turns.reviewWaiting();
    m_shares.trimIfDue();
}

void CTcpHostChannel::setLimits(const SHostLimits& limits)
{
    m_shares.setLimits(limits);
}

unsigned short CTcpHostChannel::listen(event_base* base, unsigned short port)
{
    // Old queue counts are dropped and m_turns and m_life are started before the listener opens,
    // so that the first connection accepted finds them ready.
    m_shares.forgetQueued();
    m_turns.start();
    m_life.open(base);
    return m_listener.listen(base, port);
}

void CTcpHostChannel::close()
{
    // The listener goes first, so that no new connection arrives while the existing ones are
    // cleared.
    m_listener.close();
    m_mailbox.close();
    // Commands still queued are dropped like bytes still unread: the loop has ended.
    stopCommands();
    m_life.clear();
    // What the output thread still hands on finds no connection and gives nothing back: a channel
    // that listens again starts with nothing counted.
    m_shares.answers().reset();
    m_life.close();
}

std::size_t CTcpHostChannel::stopCommands()
{
    // Also called ahead of close when a stop has to end commands first; m_turns takes work again
    // only after listen has started it.
    return m_turns.stop();
}

void CTcpHostChannel::send(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_output.send(frame);
}

std::optional<std::size_t> CTcpHostChannel::waitingOutput(bufferevent* bev, uint64_t generation)
{
    // The generation goes with the handle because a freed bufferevent's address can be reused by a
    // later connection.
    return m_output.waitingOutput(bev, generation);
}

bool CTcpHostChannel::admitsOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                                   CShareBudget::Key* host)
{
    return m_output.admitsOutput(bev, generation, ahead, length, host);
}

void CTcpHostChannel::closeConnection(bufferevent* bev, uint64_t generation, const std::string& reason)
{
    m_output.closeConnection(bev, generation, reason);
}

std::optional<SHostConnection> CTcpHostChannel::getTcpClientInfo(bufferevent* bev, uint64_t generation)
{
    return m_table.info(bev, generation);
}

std::optional<SHostConnection> CTcpHostChannel::getTcpClientBySource(tagEInterfaceSource source)
{
    return m_table.bySource(source);
}

std::vector<SHostConnection> CTcpHostChannel::getUploadDataTcpClientContexts()
{
    return m_table.uploadData();
}

bufferevent* CTcpHostChannel::getTcpClientContextBev(tagEInterfaceSource source)
{
    const std::optional<SHostConnection> connection = m_table.bySource(source);
    // The bare handle lacks the generation, so a caller that keeps it cannot tell a later
    // connection at the same address; null when no connection has this source.
    return connection ? connection->bev : nullptr;
}

tagEInterfaceSource CTcpHostChannel::getTcpClientContextSource(bufferevent* bev, uint64_t generation)
{
    return m_table.sourceOf(bev, generation);
}

bool CTcpHostChannel::setTcpClientSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source,
                                         bool activeUploadData, bool onlyUploadOtherObject)
{
    return m_table.setSource(bev, generation, source, activeUploadData, onlyUploadOtherObject);
}

tagSTcpClientContext* CTcpHostChannel::getTcpClientContext(bufferevent* bev)
{
    // A pointer, not a copy as from getTcpClientInfo: it is good only as long as the context
    // lives.
    return m_table.find(bev);
}

void CTcpHostChannel::addTcpClientContext(tagSTcpClientContext* context)
{
    m_table.add(context);
}

void CTcpHostChannel::disableTcpClientContext(bufferevent* bev)
{
    m_life.disable(bev);
}

void CTcpHostChannel::removeTcpClientContext(bufferevent* bev)
{
    // Goes through m_life rather than straight to m_table, because m_life is also wired to the
    // shares, turns, mailbox, reader and output that a connection may involve.
    m_life.remove(bev);
}

void CTcpHostChannel::removeTcpClientContextNoExist()
{
    m_life.removeInactive();
}

void CTcpHostChannel::restartHeartBeatTimer(bufferevent* bev)
{
    m_table.restartHeartBeat(bev);
}

void CTcpHostChannel::clearTcpClientContext()
{
    m_life.clear();
}

void CTcpHostChannel::fireHeartBeatTimers()
{
    m_life.fireHeartBeatTimers();
}

bool CTcpHostChannel::postLineTask(unsigned line, std::function<void()> task)
{
    // Line and datagram tasks enter the same m_turns that the TCP reader uses, so stopCommands
    // covers them as well.
    return m_turns.postLineTask(line, std::move(task));
}

bool CTcpHostChannel::postDatagramTask(uint32_t address, std::function<void()> task)
{
    return m_turns.postDatagramTask(address, std::move(task));
}
